/*
 * Remembers which Z the focus hold settled at for each offset tried, and fits a straight line
 * through these points to predict the offset for a wanted Z. Samples are added and tables cleared
 * under one lock that covers all tables. A prediction copies the points under that lock and solves
 * the line after releasing it, so other threads do not wait for the arithmetic.
 */
#include "server/focus/focus_hold_fit_table.h"

#include <cmath>
#include <mutex>
#include <vector>

namespace qxs::focus {

namespace {

// A slot with -1 holds no sample. The count rises with each sample added, also when it overwrites
// a slot, so it can exceed the number of filled slots.
struct FitTable {
    int count = 0;
    std::array<int, kFitSlots> z;
    std::array<int, kFitSlots> offset;
    FitTable()
    {
        z.fill(-1);
        offset.fill(-1);
    }
};

struct FitTables {
    std::mutex lock;
    std::array<FitTable, kFitTables> tables;
};

FitTables& Tables()
{
    // Made at first use and never freed, so threads still running at process exit can go on using
    // it.
    static FitTables& tables = *new FitTables;
    return tables;
}

bool ValidTable(int table) { return table >= 0 && table < kFitTables; }

}  // namespace

void ClearFocusHoldFitTable(int table)
{
    if (!ValidTable(table)) return;
    FitTables& all = Tables();
    std::lock_guard<std::mutex> hold(all.lock);
    all.tables[size_t(table)] = FitTable();
}

void AddFocusHoldFitSample(int table, int offset, int z)
{
    // The offset limit keeps the slot index below inside the arrays: 49999 / 5 is 9999, the last
    // slot.
    if (!ValidTable(table) || offset < 0 || offset >= kFitSlots * kFitResolution) return;
    FitTables& all = Tables();
    std::lock_guard<std::mutex> hold(all.lock);
    FitTable& t = all.tables[size_t(table)];
    ++t.count;
    // Offsets 1000 to 1004 share slot 200, where the newest sample replaces the one before.
    t.offset[size_t(offset / kFitResolution)] = offset;
    t.z[size_t(offset / kFitResolution)] = z;
}

int GetFocusHoldFitSampleCount(int table)
{
    if (!ValidTable(table)) return 0;
    FitTables& all = Tables();
    std::lock_guard<std::mutex> hold(all.lock);
    return all.tables[size_t(table)].count;
}

// Works in place, so the caller's matrix is overwritten. Clearing each column above and below the
// pivot leaves the solution in column n without back substitution.
bool SolveLinearSystem(int n, double m[][5], double* out)
{
    if (n < 1 || n > 4) return false;
    for (int i = 0; i < n; ++i) {
        int pivot = -1;
        double best = 0.0;
        for (int r = i; r < n; ++r) {
            // Strictly greater, so a column of zeros finds no pivot and the system is refused.
            if (std::fabs(m[r][i]) > best) {
                best = std::fabs(m[r][i]);
                pivot = r;
            }
        }
        if (pivot < 0) return false;
        if (pivot != i)
            for (int c = 0; c <= n; ++c) std::swap(m[i][c], m[pivot][c]);
        // Copied first, because the loop overwrites m[i][i] while the rest of the row still needs
        // dividing by it.
        const double d = m[i][i];
        for (int c = i; c <= n; ++c) m[i][c] /= d;
        for (int k = 0; k < n; ++k) {
            if (k == i) continue;
            const double f = m[k][i];
            for (int c = i; c <= n; ++c) m[k][c] -= m[i][c] * f;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(m[i][n])) return false;
        out[i] = m[i][n];
    }
    return true;
}

// Solves the two normal equations for a and b. Points (1,3) and (2,5) give 5a + 3b = 13 and 3a +
// 2b = 8, so a = 2 and b = 1. The outputs are written only on success.
bool FitLine(const double* x, const double* y, int count, double* a, double* b)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < count; ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    double m[2][5] = {{sxx, sx, sxy, 0, 0}, {sx, double(count), sy, 0, 0}};
    double solution[2];
    if (!SolveLinearSystem(2, m, solution)) return false;
    // A singular system can leave a pivot of rounding noise: check the line really fits.
    const double det = sxx * double(count) - sx * sx;
    // Written as a negated comparison so that NaN is refused too.
    if (!(std::fabs(det) > 1e-9 * (std::fabs(sxx * double(count)) + 1.0))) return false;
    *a = solution[0];
    *b = solution[1];
    return true;
}

int PredictFocusHoldOffset(int table, int z)
{
    if (!ValidTable(table)) return -1;
    std::vector<double> xs, ys;
    {
        FitTables& all = Tables();
        std::lock_guard<std::mutex> hold(all.lock);
        const FitTable& t = all.tables[size_t(table)];
        if (t.count < kMinFitSamples) return -1;
        for (int s = 0; s < kFitSlots; ++s)
            if (t.z[size_t(s)] > 0) {
                xs.push_back(double(t.z[size_t(s)]));
                ys.push_back(double(t.offset[size_t(s)]));
            }
    }
    if (xs.empty()) return -1;
    double a = 0, b = 0;
    if (!FitLine(xs.data(), ys.data(), int(xs.size()), &a, &b)) return -1;
    const double y = a * double(z) + b;
    if (!std::isfinite(y)) return -1;
    // Held at 0, because a negative result would read as "no prediction".
    if (y <= 0) return 0;
    if (y >= 2147483647.0) return 2147483647;
    return int(y);
}

}  // namespace qxs::focus
