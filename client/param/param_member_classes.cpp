// The parameter member classes: the two range members and one enumerated member per
// type-library enumeration of the client library.
#include "client/param/param_enum_member.h"
#include "client/param/param_range_member.h"
#include "idl/KavroQx.h"

// An explicit instantiation definition generates the class's members in this translation unit even
// if nothing here calls them. It may appear once per program for each argument, so an enumeration
// must not be listed twice.
template class CKolParMemTypedEnum<EnumStatus>;
template class CKolParMemTypedEnum<EnumSystemType>;
template class CKolParMemTypedEnum<EnumPositionChange>;
template class CKolParMemTypedEnum<EnumSpeed>;
template class CKolParMemTypedEnum<EnumTolerance>;
template class CKolParMemTypedEnum<EnumUseHandle>;
template class CKolParMemTypedEnum<EnumHandle>;
template class CKolParMemTypedEnum<EnumTransmission>;
template class CKolParMemTypedEnum<EnumMountedPosition>;
template class CKolParMemTypedEnum<EnumPort>;
template class CKolParMemTypedEnum<EnumCameraMaker>;
template class CKolParMemTypedEnum<EnumCameraPort>;
template class CKolParMemTypedEnum<EnumLaserPowerType>;
template class CKolParMemTypedEnum<EnumLaserShutterType>;
template class CKolParMemTypedEnum<EnumPolarity>;

// The static_assert in CKolParMemRange admits just these two pairs; another type needs that
// assertion and the choice of Record widened first.
template class CKolParMemRange<LONG, VT_I4>;
template class CKolParMemRange<double, VT_R8>;
