// The colour levels: levels 1 to 3 by tile groups through the lane fit
// (level 3 then refined from level 2's fits), the top level tile by tile from the default
// search's endpoints and the cluster fit; the integer refinement and the
// exact error.
#include "core/level_colour.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/colour_search.h"
#include "core/float16.h"
#include "core/float4.h"
#include "core/float8.h"
#include "core/level_cluster.h"
#include "core/level_colour_fit.h"
#include "core/level_colour_lanes.h"
#include "core/processor.h"

namespace texcodec {
namespace {

using level::kLaneCount;

// One tile as whole numbers: blue, green, red, and 1 for a served texel;
// the same values as floats, sixteen texels in lanes (level 3 fills the
// floats and the served set only).
struct LevelTile {
    int32_t channel[3][16];
    int32_t weight[16];
    float value[3][16];
    float served16[16];
    uint32_t served;
};

// Fields of both endpoints, blue, green, red each, and the steps between
// them (3: four colours, 2: three).
struct LevelFields {
    int32_t field[2][3];
    int steps;
};

constexpr int32_t kTop[3] = {31, 63, 31};

int32_t Expand(int32_t q, int c) { return c == 1 ? (q << 2 | q >> 4) : (q << 3 | q >> 2); }

// The decoder's palette in line order (entries 0..steps).
void LinePalette(const LevelFields& e, int32_t (*palette)[3]) {
    for (int c = 0; c < 3; ++c) {
        const int32_t a = Expand(e.field[0][c], c), b = Expand(e.field[1][c], c);
        palette[0][c] = a;
        palette[e.steps][c] = b;
        if (e.steps == 3) {
            palette[1][c] = (2 * a + b + 1) / 3;
            palette[2][c] = (a + 2 * b + 1) / 3;
        } else {
            palette[1][c] = (a + b) / 2;
        }
    }
}

// The least-squares solves of a tile's cluster starts side by side, lane z
// start z, every value a whole number as a float: each step's texel count
// and channel sums and the start's steps (3: four colours, 2: three) in;
// the solve's determinant and its two ends' numerators per channel (an end
// is num / det), each end's field and the palette of the fields picked
// (entries in line order, channel by channel) and each end's code out.
constexpr int kStartRoom = 16;
struct StartSolves {
    alignas(64) float count[4][kStartRoom];
    alignas(64) float sum[3][4][kStartRoom];
    alignas(64) float steps[kStartRoom];
    alignas(64) float det[kStartRoom];
    alignas(64) float num[2][3][kStartRoom];
    alignas(64) float field[2][3][kStartRoom];
    alignas(64) float entry[4][3][kStartRoom];
    alignas(64) float code[2][kStartRoom];  // each end's fields as one number (blue + 32 green + 2048 red)
};

#define TEXCODEC_LANE_KERNEL "core/level_trials-inl.h"
#include "core/lane_instances-inl.h"

// The widest instance of the trials this processor runs.
enum class TrialWidth { kFour, kEight, kSixteen };

TrialWidth WidestTrials() {
#if TEXCODEC_LANES_SIXTEEN
    if (lanes::HasSixteenLanes()) return TrialWidth::kSixteen;
#endif
#if TEXCODEC_LANES_EIGHT
    if (lanes::HasEightLanes()) return TrialWidth::kEight;
#endif
    return TrialWidth::kFour;
}

// A channel's palette entries of two fields as floats (entries past the
// palette 0).
inline void ChannelEntries(int steps, int c, int32_t f0, int32_t f1, float* out) {
    // All four at once: whole numbers below 2^11 throughout, so each
    // product and sum is exact, and the truncations are the decoder's
    // floored thirds (level::kThird) and halves.
    using lanes::Float4;
    const Float4 a = Float4::Set1(static_cast<float>(Expand(f0, c))), b = Float4::Set1(static_cast<float>(Expand(f1, c)));
    if (steps == 3) {
        const Float4 sum = (Float4::Set(3.0f, 2.0f, 1.0f, 0.0f) * a + Float4::Set(0.0f, 1.0f, 2.0f, 3.0f) * b) +
                           Float4::Set(0.0f, 1.0f, 1.0f, 0.0f);
        Truncate(sum * Float4::Set1(level::kThird)).Store(out);
    } else {
        const Float4 sum = Float4::Set(2.0f, 1.0f, 0.0f, 0.0f) * a + Float4::Set(0.0f, 1.0f, 2.0f, 0.0f) * b;
        Truncate(sum * Float4::Set1(0.5f)).Store(out);
    }
}

// One tile of the narrow refinement: its fields, error and each channel's
// squared differences to its entries.
struct NarrowState {
    const LevelTile* tile;
    LevelFields fields;
    uint32_t error;
    bool active;
    int trials, lastMove, lastTrial[6];  // trials so far; when the last move and each field's last trial were
    alignas(64) float part[3][4][16];  // channel, entry, texel
};

// The narrow sweeps (one field one step down or up, every strict
// improvement taken at once, until a sweep changes nothing or after rounds)
// of several tiles side by side: each tile follows its own path, exactly as
// alone; the tiles only take turns field by field, so that the processor
// can overlap their trials.
//
// The narrow moves come in pairs, one field down then up. Taking the step
// down makes the step up a return to a higher error, never taken; so both
// are tried from the same fields at once (the other channels' sums shared)
// and the step down wins where both improve: the very path of trying them
// in turn.
void RefineNarrow(NarrowState* states, int count, int rounds) {
    [[maybe_unused]] const TrialWidth width = WidestTrials();
    for (int t = 0; t < count; ++t) {
        NarrowState& st = states[t];
        const LevelFields& e = st.fields;
        const int entries = e.steps + 1;
        st.active = st.error > 0;
        st.trials = 0;
        st.lastMove = -1;
        for (int f = 0; f < 6; ++f) st.lastTrial[f] = -1;
        for (int c = 0; c < 3; ++c) {
            float entry[4];
            ChannelEntries(e.steps, c, e.field[0][c], e.field[1][c], entry);
#if TEXCODEC_LANES_SIXTEEN
            if (width == TrialWidth::kSixteen) {
                sixteen::SquaredDifferences(st.tile->value[c], entry, entries, st.part[c]);
                continue;
            }
#endif
#if TEXCODEC_LANES_EIGHT
            if (width == TrialWidth::kEight) {
                eight::SquaredDifferences(st.tile->value[c], entry, entries, st.part[c]);
                continue;
            }
#endif
            four::SquaredDifferences(st.tile->value[c], entry, entries, st.part[c]);
        }
    }
    for (int sweep = 0; sweep < rounds; ++sweep) {
        bool moved[16] = {};
        bool any = false;
        for (int t = 0; t < count; ++t) any = any || states[t].active;
        if (!any) break;
        for (int j = 0; j < 2; ++j)
            for (int c = 0; c < 3; ++c) {
                const int o1 = c == 0 ? 1 : 0, o2 = c == 2 ? 1 : 2;
                for (int t = 0; t < count; ++t) {
                    NarrowState& st = states[t];
                    if (!st.active) continue;
                    // A field tried since the last move (nothing changed
                    // since) would find no move again: skipped.
                    if (st.lastTrial[3 * j + c] > st.lastMove) continue;
                    st.lastTrial[3 * j + c] = st.trials++;
                    LevelFields& e = st.fields;
                    const LevelTile& tile = *st.tile;
                    const int entries = e.steps + 1;
                    const int32_t f = e.field[j][c];
                    const bool down = f > 0, up = f < kTop[c];
                    int32_t fd[2] = {e.field[0][c], e.field[1][c]}, fu[2] = {e.field[0][c], e.field[1][c]};
                    fd[j] = f - 1;
                    fu[j] = f + 1;
                    float entryDown[4], entryUp[4];
                    uint32_t errorDown = 0xFFFFFFFFu, errorUp = 0xFFFFFFFFu;
                    const float* x = tile.value[c];
                    if (down && up) {
                        ChannelEntries(e.steps, c, fd[0], fd[1], entryDown);
                        ChannelEntries(e.steps, c, fu[0], fu[1], entryUp);
                        uint32_t both[2];
#if TEXCODEC_LANES_SIXTEEN
                        if (width == TrialWidth::kSixteen)
                            sixteen::TrialPair(st.part[o1], st.part[o2], x, entryDown, entryUp, entries, tile.served16,
                                               both);
                        else
#endif
#if TEXCODEC_LANES_EIGHT
                        if (width == TrialWidth::kEight)
                            eight::TrialPair(st.part[o1], st.part[o2], x, entryDown, entryUp, entries, tile.served16,
                                             both);
                        else
#endif
                            four::TrialPair(st.part[o1], st.part[o2], x, entryDown, entryUp, entries, tile.served16,
                                            both);
                        errorDown = both[0];
                        errorUp = both[1];
                    } else {
                        // One side only: the same routine with the entries
                        // twice (each trial is its own sum).
                        float* entry = down ? entryDown : entryUp;
                        ChannelEntries(e.steps, c, down ? fd[0] : fu[0], down ? fd[1] : fu[1], entry);
                        uint32_t both[2];
#if TEXCODEC_LANES_SIXTEEN
                        if (width == TrialWidth::kSixteen)
                            sixteen::TrialPair(st.part[o1], st.part[o2], x, entry, entry, entries, tile.served16, both);
                        else
#endif
#if TEXCODEC_LANES_EIGHT
                        if (width == TrialWidth::kEight)
                            eight::TrialPair(st.part[o1], st.part[o2], x, entry, entry, entries, tile.served16, both);
                        else
#endif
                            four::TrialPair(st.part[o1], st.part[o2], x, entry, entry, entries, tile.served16, both);
                        (down ? errorDown : errorUp) = both[0];
                    }
                    const float* taken = nullptr;
                    if (down && errorDown < st.error) {
                        st.error = errorDown;
                        e.field[0][c] = fd[0];
                        e.field[1][c] = fd[1];
                        taken = entryDown;
                    } else if (up && errorUp < st.error) {
                        st.error = errorUp;
                        e.field[0][c] = fu[0];
                        e.field[1][c] = fu[1];
                        taken = entryUp;
                    }
                    if (taken != nullptr) {
#if TEXCODEC_LANES_SIXTEEN
                        if (width == TrialWidth::kSixteen)
                            sixteen::SquaredDifferences(x, taken, entries, st.part[c]);
                        else
#endif
#if TEXCODEC_LANES_EIGHT
                        if (width == TrialWidth::kEight)
                            eight::SquaredDifferences(x, taken, entries, st.part[c]);
                        else
#endif
                            four::SquaredDifferences(x, taken, entries, st.part[c]);
                        st.lastMove = st.lastTrial[3 * j + c];
                        moved[t] = true;
                    }
                }
            }
        for (int t = 0; t < count; ++t) states[t].active = moved[t] && states[t].error > 0;
    }
}

// Exact error of the served texels against the decoder's palette of the
// fields; steps (optional) gets each texel's nearest entry, lowest on a tie
// (NearestError, at the widest lanes the processor runs).
uint32_t FieldsError(const LevelTile& tile, const LevelFields& e, uint8_t* steps) {
    int32_t palette[4][3];
    LinePalette(e, palette);
    const int entries = e.steps + 1;
    switch (WidestTrials()) {
#if TEXCODEC_LANES_SIXTEEN
        case TrialWidth::kSixteen:
            return steps != nullptr ? sixteen::NearestError<true>(tile.value, tile.served16, palette, entries, steps)
                                    : sixteen::NearestError<false>(tile.value, tile.served16, palette, entries, steps);
#endif
#if TEXCODEC_LANES_EIGHT
        case TrialWidth::kEight:
            return steps != nullptr ? eight::NearestError<true>(tile.value, tile.served16, palette, entries, steps)
                                    : eight::NearestError<false>(tile.value, tile.served16, palette, entries, steps);
#endif
        default:
            return steps != nullptr ? four::NearestError<true>(tile.value, tile.served16, palette, entries, steps)
                                    : four::NearestError<false>(tile.value, tile.served16, palette, entries, steps);
    }
}

uint32_t Word565(const int32_t* field) {
    return static_cast<uint32_t>(field[2] << 11 | field[1] << 5 | field[0]);
}

// Fields and line steps to block order. Four colours want colour0 >
// colour1, three colour0 <= colour1; equal words decode every code to the
// one colour (codes 0), or, in three colours, transparent at code 3.
ColourLevelBlock PackFields(const LevelFields& e, const uint8_t* steps, uint32_t served) {
    static const uint32_t kFourCodes[4] = {0, 2, 3, 1};
    static const uint32_t kThreeCodes[3] = {0, 2, 1};
    ColourLevelBlock block;
    uint32_t w0 = Word565(e.field[0]), w1 = Word565(e.field[1]);
    bool reversed = false;
    if (e.steps == 3 ? w0 < w1 : w0 > w1) {
        std::swap(w0, w1);
        reversed = true;
    }
    block.colour0 = w0;
    block.colour1 = w1;
    block.indices = 0;
    for (int k = 0; k < 16; ++k) {
        uint32_t code = 0;
        if ((served >> k & 1) == 0) {
            code = 3;
        } else if (w0 != w1) {
            const int s = reversed ? e.steps - steps[k] : steps[k];
            code = e.steps == 3 ? kFourCodes[s] : kThreeCodes[s];
        }
        block.indices |= code << (2 * k);
    }
    return block;
}

void LoadTile(const uint32_t* pixels, bool punchThrough, LevelTile& tile) {
    tile.served = 0;
    for (int k = 0; k < 16; ++k) {
        const uint32_t word = pixels[k];
        for (int c = 0; c < 3; ++c) {
            tile.channel[c][k] = static_cast<int32_t>((word >> (8 * c)) & 0xFF);
            tile.value[c][k] = static_cast<float>(tile.channel[c][k]);
        }
        const bool served = !punchThrough || (word >> 24) >= 128;
        tile.weight[k] = served ? 1 : 0;
        tile.served16[k] = served ? 1.0f : 0.0f;
        tile.served |= (served ? 1u : 0u) << k;
    }
}

// The default search's endpoints as fields (their top bits), the texels
// outside the tile's served set left out.
LevelFields FieldsOfDefault(const LevelTile& tile, const uint32_t* pixels, bool threeColour) {
    uint32_t served[16];
    int count = 0;
    for (int k = 0; k < 16; ++k)
        if (tile.weight[k] != 0) served[count++] = pixels[k];
    const ColourEndpoints found = SearchColourEndpoints(served, count, threeColour, SearchWidth::kFourWide);
    LevelFields e;
    for (int j = 0; j < 2; ++j)
        for (int c = 0; c < 3; ++c) {
            const float v = found.endpoints.values[2 * c + j];
            const int32_t byte = v > 0.0f ? (v < 255.0f ? static_cast<int32_t>(v) : 255) : 0;
            e.field[j][c] = c == 1 ? byte >> 2 : byte >> 3;
        }
    e.steps = found.mode == 4 ? 3 : 2;
    return e;
}

struct Candidate {
    LevelFields fields;
    uint32_t error;
};

void Consider(Candidate& best, const LevelTile& tile, const LevelFields& e) {
    const uint32_t error = FieldsError(tile, e, nullptr);
    if (error < best.error) best = {e, error};
}

// The lower fields of every start's ends by the double solve itself: the
// starts SolveStarts leaves open.
void LowFieldsInDouble(uint32_t starts, StartSolves& s) {
    for (; starts != 0; starts &= starts - 1) {
        const int z = __builtin_ctz(starts);
        for (int c = 0; c < 3; ++c) {
            const double scale = static_cast<double>(kTop[c]) / 255.0;
            for (int j = 0; j < 2; ++j) {
                const double e = static_cast<double>(s.num[j][c][z]) / static_cast<double>(s.det[z]);
                s.field[j][c][z] = static_cast<float>(std::floor(std::min(std::max(e, 0.0), 255.0) * scale));
            }
        }
    }
}

// Every way of rounding the six fields of the least-squares ends for the
// candidate's codes down or up (64 blocks, each with its nearest codes);
// true when one is strictly lower in error, which then replaces the
// candidate (the first lowest). steps gets the nearest entries of the
// candidate as it came. The solve is the cluster starts' one (a single
// lane of it) from the texels' counts and sums at each step.
bool ResolveFieldsWide(const LevelTile& tile, Candidate& candidate, uint8_t* steps) {
    FieldsError(tile, candidate.fields, steps);
    const int n = candidate.fields.steps;
    int32_t count[4] = {0, 0, 0, 0}, sum[3][4] = {};
    for (int k = 0; k < 16; ++k) {
        if (tile.weight[k] == 0) continue;
        const int s = steps[k];
        ++count[s];
        for (int c = 0; c < 3; ++c) sum[c][s] += tile.channel[c][k];
    }
    alignas(64) StartSolves solves;
    std::memset(solves.count, 0, sizeof solves.count);
    std::memset(solves.sum, 0, sizeof solves.sum);
    for (int z = 0; z < kStartRoom; ++z) solves.steps[z] = 3.0f;
    solves.steps[0] = static_cast<float>(n);
    for (int s = 0; s < 4; ++s) {
        solves.count[s][0] = static_cast<float>(count[s]);
        for (int c = 0; c < 3; ++c) solves.sum[c][s][0] = static_cast<float>(sum[c][s]);
    }
    const TrialWidth width = WidestTrials();
    uint32_t solved = 0, unsure = 0;
    switch (width) {
#if TEXCODEC_LANES_SIXTEEN
        case TrialWidth::kSixteen:
            solved = sixteen::SolveStarts(solves, 1, unsure);
            break;
#endif
#if TEXCODEC_LANES_EIGHT
        case TrialWidth::kEight:
            solved = eight::SolveStarts(solves, 1, unsure);
            break;
#endif
        default:
            solved = four::SolveStarts(solves, 1, unsure);
            break;
    }
    if (solved == 0) return false;
    LowFieldsInDouble(unsure, solves);
    int32_t low[2][3];
    for (int j = 0; j < 2; ++j)
        for (int c = 0; c < 3; ++c) low[j][c] = static_cast<int32_t>(solves.field[j][c][0]);
    uint32_t least = 0;
    int bits = 0;
    switch (width) {
#if TEXCODEC_LANES_SIXTEEN
        case TrialWidth::kSixteen:
            bits = sixteen::BestRounding(tile.value, tile.served16, low, n, least);
            break;
#endif
#if TEXCODEC_LANES_EIGHT
        case TrialWidth::kEight:
            bits = eight::BestRounding(tile.value, tile.served16, low, n, least);
            break;
#endif
        default:
            bits = four::BestRounding(tile.value, tile.served16, low, n, least);
            break;
    }
    if (!(least < candidate.error)) return false;
    LevelFields trial = candidate.fields;
    for (int j = 0; j < 2; ++j)
        for (int c = 0; c < 3; ++c) trial.field[j][c] = std::min(low[j][c] + (bits >> (3 * j + c) & 1), kTop[c]);
    candidate = {trial, least};
    return true;
}

// The cluster fits of the modes allowed (four, three) as further starts of
// best: each start's ends solved by least squares for its steps (exact
// sums, the ends' quotients as the double division gives them), each
// channel's two fields the best of their four roundings for those steps
// (with the steps fixed the error splits by channel), all starts of the
// tile side by side in lanes. Starts whose steps leave nothing to solve are
// passed over; splits near each other often round to the same fields, and
// those are measured once (the same error can never replace the best).
void ConsiderClusterStarts(const LevelTile& tile, bool four, bool three, Candidate& best) {
    static_assert(kStartRoom == level::kClusterLanes, "the starts' lanes");
    alignas(64) StartSolves solves;
    const int starts =
        level::FindClusterStartLanes(tile.channel, tile.served, four, three, solves.count, solves.sum, solves.steps);
    if (starts == 0) return;
    constexpr int kMostStarts = level::kClusterKeep + level::kClusterKeepThree;
    static_assert(kMostStarts < 32, "a bit for every start");
    uint32_t solved = 0, unsure = 0;
    const TrialWidth width = WidestTrials();
    switch (width) {
#if TEXCODEC_LANES_SIXTEEN
        case TrialWidth::kSixteen:
            solved = sixteen::SolveStarts(solves, starts, unsure);
            LowFieldsInDouble(unsure, solves);
            sixteen::PickStartFields(solves, starts);
            break;
#endif
#if TEXCODEC_LANES_EIGHT
        case TrialWidth::kEight:
            solved = eight::SolveStarts(solves, starts, unsure);
            LowFieldsInDouble(unsure, solves);
            eight::PickStartFields(solves, starts);
            break;
#endif
        default:
            solved = four::SolveStarts(solves, starts, unsure);
            LowFieldsInDouble(unsure, solves);
            four::PickStartFields(solves, starts);
            break;
    }
    // Each start's fields as one word (5, 6, 5 bits an end, and the steps).
    uint64_t seen[kMostStarts];
    int list[kMostStarts] = {};
    int unique = 0;
    for (; solved != 0; solved &= solved - 1) {
        const int z = __builtin_ctz(solved);
        const uint64_t word = static_cast<uint64_t>(solves.code[0][z]) | static_cast<uint64_t>(solves.code[1][z]) << 16 |
                              static_cast<uint64_t>(solves.steps[z]) << 32;
        bool repeat = false;
        for (int i = 0; i < unique; ++i) repeat = repeat || seen[i] == word;
        if (repeat) continue;
        seen[unique] = word;
        list[unique++] = z;
    }
    uint32_t errors[kMostStarts];
    switch (width) {
#if TEXCODEC_LANES_SIXTEEN
        case TrialWidth::kSixteen:
            sixteen::StartErrors(tile.value, tile.served16, solves, list, unique, errors);
            break;
#endif
#if TEXCODEC_LANES_EIGHT
        case TrialWidth::kEight:
            eight::StartErrors(tile.value, tile.served16, solves, list, unique, errors);
            break;
#endif
        default:
            four::StartErrors(tile.value, tile.served16, solves, list, unique, errors);
            break;
    }
    int taken = -1;
    for (int u = 0; u < unique; ++u)
        if (errors[u] < best.error) {
            best.error = errors[u];
            taken = list[u];
        }
    if (taken < 0) return;
    best.fields.steps = static_cast<int>(solves.steps[taken]);
    for (int j = 0; j < 2; ++j)
        for (int c = 0; c < 3; ++c) best.fields.field[j][c] = static_cast<int32_t>(solves.field[j][c][taken]);
}

// The best start refined by sweeps of one-step moves until a sweep changes
// nothing; then every rounding of the six fields tried for the codes of the
// result, a success refined again. lineSteps gets the nearest entries of
// the result.
void Polish(const LevelTile& tile, Candidate& best, uint8_t* lineSteps) {
    auto refine = [&](Candidate& c) {
        NarrowState state;
        state.tile = &tile;
        state.fields = c.fields;
        state.error = c.error;
        RefineNarrow(&state, 1, 64);
        c = {state.fields, state.error};
    };
    refine(best);
    Candidate next = best;
    if (best.error == 0) {
        FieldsError(tile, best.fields, lineSteps);
    } else if (ResolveFieldsWide(tile, next, lineSteps)) {
        refine(next);
        best = next;
        FieldsError(tile, best.fields, lineSteps);
    }
}

// Levels 2 and 3 over up to 16 tiles: the lane fit's blocks (at the widest
// width the processor runs) refined side by side, each tile on its own path,
// from the fields and exact error behind its block, by `sweeps` narrow
// sweeps; a tile whose error is below `least` keeps the lane fit's block, as
// does one where no move is taken. A tile still at an error of `clusterFrom`
// or more then takes the cluster fits as further starts, and the best of all
// is polished as at the top level.
constexpr int kRefinedTiles = 16;
struct RefinePlan {
    int sweeps;
    uint32_t least;
    uint32_t clusterFrom;
};
// Level 2: one sweep on the tiles of squared error 400 or more (about 8 a
// texel and channel); level 3: two sweeps on every tile with an error, then
// the cluster fits on the few tiles still at 5000 or more (about 100 a texel
// and channel; 2.5 % of the tiles of the sample photographs).
constexpr RefinePlan kLevelTwoPlan = {1, 400, 0xFFFFFFFFu};
constexpr RefinePlan kLevelThreePlan = {2, 1, 5000};

void FitRefined(const uint32_t* pixels, int tiles, bool threeColour, bool punchThrough, const RefinePlan& plan,
                ColourLevelBlock* out) {
    ColourLevelStart start[kRefinedTiles];
    FitColourTilesStart(pixels, tiles, threeColour, punchThrough, out, start);
    // Texels as floats and the served weights only: all the refinement and
    // the exact error read.
    LevelTile tile[kRefinedTiles];
    NarrowState refined[kRefinedTiles];
    int slot[kRefinedTiles];
    int count = 0;
    for (int t = 0; t < tiles; ++t) {
        slot[t] = -1;
        if (start[t].served == 0 || start[t].error < plan.least) continue;
        LevelTile& tl = tile[t];
        const uint32_t* p = pixels + 16 * t;
        for (int k = 0; k < 16; ++k) {
            const uint32_t w = p[k];
            for (int c = 0; c < 3; ++c) tl.value[c][k] = static_cast<float>(static_cast<int32_t>(w >> (8 * c) & 0xFF));
            tl.served16[k] = static_cast<float>(start[t].served >> k & 1);
        }
        tl.served = start[t].served;
        NarrowState& st = refined[count];
        st.tile = &tl;
        for (int j = 0; j < 2; ++j)
            for (int c = 0; c < 3; ++c) st.fields.field[j][c] = start[t].field[j][c];
        st.fields.steps = start[t].steps;
        st.error = start[t].error;
        slot[t] = count++;
    }
    RefineNarrow(refined, count, plan.sweeps);
    for (int t = 0; t < tiles; ++t) {
        if (slot[t] < 0) continue;
        const NarrowState& st = refined[slot[t]];
        if (st.error >= plan.clusterFrom) {
            // The whole numbers as well, which the cluster fit reads (the
            // served set the lane fit's: alpha 128 or more where punched).
            LevelTile& whole = tile[t];
            LoadTile(pixels + 16 * t, punchThrough, whole);
            const bool four = whole.served == 0xFFFF, three = !four || threeColour;
            Candidate best = {st.fields, st.error};
            ConsiderClusterStarts(whole, four, three, best);
            uint8_t lineSteps[16];
            Polish(whole, best, lineSteps);
            out[t] = PackFields(best.fields, lineSteps, whole.served);
            continue;
        }
        if (st.error == start[t].error) continue;
        uint8_t lineSteps[16];
        FieldsError(*st.tile, st.fields, lineSteps);
        out[t] = PackFields(st.fields, lineSteps, st.tile->served);
    }
}

// The top level, tile by tile: the default search's endpoints (run once,
// read in either mode allowed) and the cluster fits of both modes as
// starts, the best polished.
void FitTop(const uint32_t* pixels, bool threeColour, bool punchThrough, ColourLevelBlock& out) {
    LevelTile tile;
    LoadTile(pixels, punchThrough, tile);
    if (tile.served == 0) {
        // Nothing to show: transparent black throughout.
        out = {0, 0, 0xFFFFFFFFu};
        return;
    }
    const bool mustThree = tile.served != 0xFFFF;
    const bool four = !mustThree, three = mustThree || threeColour;
    Candidate best = {{}, 0xFFFFFFFFu};
    LevelFields found = FieldsOfDefault(tile, pixels, three);
    if (four) {
        found.steps = 3;
        Consider(best, tile, found);
    }
    if (three) {
        found.steps = 2;
        Consider(best, tile, found);
    }
    ConsiderClusterStarts(tile, four, three, best);
    uint8_t lineSteps[16];
    Polish(tile, best, lineSteps);
    out = PackFields(best.fields, lineSteps, tile.served);
}

}  // namespace

void FindColourBlocksLevel(const uint32_t* pixels, int tiles, int level, bool threeColour, bool punchThrough,
                           ColourLevelBlock* out) {
    level = std::min(std::max(level, kColourLevelFastest), kColourLevelTop);
    if (level == kColourLevelFastest) {
        FitColourTilesFast(pixels, tiles, level, threeColour, punchThrough, out);
        return;
    }
    if (level == kColourLevelTop) {
        for (int t = 0; t < tiles; ++t) FitTop(pixels + 16 * t, threeColour, punchThrough, out[t]);
        return;
    }
    const RefinePlan& plan = level == 2 ? kLevelTwoPlan : kLevelThreePlan;
    for (int t = 0; t < tiles; t += kRefinedTiles)
        FitRefined(pixels + 16 * t, std::min(kRefinedTiles, tiles - t), threeColour, punchThrough, plan, out + t);
}

uint32_t ColourLevelBlockError(const uint32_t* pixels16, uint32_t served, const ColourLevelBlock& block) {
    LevelTile tile;
    LoadTile(pixels16, false, tile);
    tile.served = served & 0xFFFF;
    for (int k = 0; k < 16; ++k) {
        tile.weight[k] = static_cast<int32_t>(served >> k & 1);
        tile.served16[k] = static_cast<float>(tile.weight[k]);
    }
    LevelFields e;
    const uint32_t words[2] = {block.colour0, block.colour1};
    for (int j = 0; j < 2; ++j) {
        e.field[j][0] = static_cast<int32_t>(words[j] & 31);
        e.field[j][1] = static_cast<int32_t>(words[j] >> 5 & 63);
        e.field[j][2] = static_cast<int32_t>(words[j] >> 11 & 31);
    }
    e.steps = block.colour0 > block.colour1 ? 3 : 2;
    // The block's own indices, not the nearest entries: map each to its
    // line entry and sum.
    int32_t palette[4][3];
    LinePalette(e, palette);
    static const int kFourLine[4] = {0, 3, 1, 2};
    static const int kThreeLine[3] = {0, 2, 1};
    uint32_t error = 0;
    for (int k = 0; k < 16; ++k) {
        if ((served >> k & 1) == 0) continue;
        const int code = static_cast<int>(block.indices >> (2 * k) & 3);
        int32_t shown[3] = {0, 0, 0};
        if (e.steps == 3) {
            for (int c = 0; c < 3; ++c) shown[c] = palette[kFourLine[code]][c];
        } else if (code < 3) {
            for (int c = 0; c < 3; ++c) shown[c] = palette[kThreeLine[code]][c];
        }
        for (int c = 0; c < 3; ++c) {
            const int32_t d = tile.channel[c][k] - shown[c];
            error += static_cast<uint32_t>(d * d);
        }
    }
    return error;
}

}  // namespace texcodec
