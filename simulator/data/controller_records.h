// Button maps, observation presets and the sample area.
#pragma once

#include <cstdint>

// Plain fixed-size records that CDummyData holds by value, so its zero-filling clears them too;
// the observation settings nest four presets, each with one focus record and 16 use/value pairs,
// and nothing here owns memory.
constexpr int kButtons = 34;  // 6 remote, 10 ergonomic, 4 left, 8 front, 6 right

struct ButtonRecord {
    int32_t FactoryItem;
    int32_t FactoryFunction;
    int32_t Item;
    int32_t Function;
};

struct ObservationPair {
    int32_t Use;
    int32_t Value;
};

struct ObservationFocus {
    int32_t Status;
    int32_t XDrive;
    int32_t YDrive;
    int32_t ZDrive;
    int32_t LyraAF;
    int32_t LyraOffset;
};

constexpr int kObservationPairs = 16;

struct ObservationPreset {
    char Name[8];
    ObservationFocus Focus;
    ObservationPair Pairs[kObservationPairs];
};

struct ObservationSettings {
    int32_t ObservationMode;
    int32_t Status;
    ObservationPreset Presets[4];
};

struct SampleArea {
    int32_t XMin;
    int32_t XMax;
    int32_t YMin;
    int32_t YMax;
};
