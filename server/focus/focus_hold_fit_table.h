// The focus-hold fit tables: per nosepiece position the settled Z of each offset tried by a
// search, and the least-squares line through them that predicts where the next search starts.
// Process-wide, shared by every device; a lock keeps concurrent searches from tearing a table.
#pragma once

#include <array>

namespace qxs::focus {

inline constexpr int kFitTables = 6;
inline constexpr int kFitSlots = 10000;
inline constexpr int kFitResolution = 5;  // offsets per slot
inline constexpr int kMinFitSamples = 10;

// Empties table `table` (0 to 5); other indexes change nothing.
void ClearFocusHoldFitTable(int table);
// Stores (offset, z) in its slot; offsets outside 0 to 49999 and bad tables add nothing.
void AddFocusHoldFitSample(int table, int offset, int z);
int GetFocusHoldFitSampleCount(int table);
// The offset the line through the table predicts for `z` (0 or more), or -1 when the table has
// fewer than 10 samples or its points give no single line.
int PredictFocusHoldOffset(int table, int z);

// Gauss-Jordan elimination with partial pivoting of n (at most 4) equations, each row n + 1
// columns of `m`; false when the system has no unique solution.
bool SolveLinearSystem(int n, double m[][5], double* out);
// The line y = a*x + b through `count` points; false when it is not determined.
bool FitLine(const double* x, const double* y, int count, double* a, double* b);

}  // namespace qxs::focus
