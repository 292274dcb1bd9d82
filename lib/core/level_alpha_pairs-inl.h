// Levels 1 and 2 of the single-channel search two tiles at a time, one in
// each half of the byte lanes of core/bytes32.h. Included once per backend
// into a namespace that names its Bytes32, Int16x16, Int32x8 and the shift
// templates (no include guard: each inclusion is a distinct instance);
// SolvePair comes from level_alpha.cpp. The blocks (as words: alpha0, alpha1, then the indices
// from bit 16) are those of the sixteen-bit lane code there, bit for bit.
//
// The levels: a value's level t (0 at a1, 7 at a0, halves up, kept within
// 0..7) counts the j = 1..7 with 14 (v - a1) >= (2j - 1) (a0 - a1), that is
// with v >= T_j = a1 + ceil((2j - 1) (a0 - a1) / 14), so the seven
// thresholds are bytes (at most a0) and each test is one signed byte
// comparison with both sides moved by 128.

// Lanes 0..6 of each half: 2j - 1 for j = 1..7.
inline Int16x16 OddSteps() {
    static const int16_t kOdd[8] = {1, 3, 5, 7, 9, 11, 13, 0};
    return Int16x16::SetEachHalf(kOdd);
}

// The levels of the values (moved by 128) for the pair (high, low), each
// spread over its half: 7 less the thresholds above each value.
inline Bytes32 PairLevels(Bytes32 moved, Bytes32 high, Bytes32 low) {
    const Bytes32 top = Bytes32::Set1(0x80);
    // ceil(x / 14) = floor((x + 13) 4682 / 2^16) for 0 <= x <= 13 * 255.
    const Int16x16 steps = MulLow(WidenLow(high - low), OddSteps()) + Int16x16::Set1(13);
    const Int16x16 above = MulHighUnsigned(steps, Int16x16::Set1(4682)) + WidenLow(low);
    const Bytes32 thresholds = PackUnsignedSaturate(above, above) ^ top;
    Bytes32 t = Bytes32::Set1(7);
    _Pragma("GCC unroll 7") for (int j = 0; j < 7; ++j) {
        t = t + (Shuffle(thresholds, Bytes32::Set1(static_cast<uint8_t>(j))) > moved);
    }
    return t;
}

// Levels to indices (7 -> 0, 0 -> 1, else 8 - t), packed three bits a texel
// (pairs, then fours into 12-bit groups, then the groups joined in the
// 64-bit lanes), with the ends below them: the blocks' words of the two
// tiles.
inline void PackPair(Bytes32 t, const uint8_t* high, const uint8_t* low, uint64_t* out, int count) {
    static const uint8_t kIndexOfLevel[16] = {1, 7, 6, 5, 4, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    static const uint8_t kPairWeights[16] = {1, 8, 1, 8, 1, 8, 1, 8, 1, 8, 1, 8, 1, 8, 1, 8};
    static const int16_t kGroupWeights[8] = {1, 64, 1, 64, 1, 64, 1, 64};
    static const int32_t kLow24[8] = {0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0};
    const Bytes32 index = Shuffle(Bytes32::SetEachHalf(kIndexOfLevel), t);
    const Int16x16 pairs = MulAddBytes(index, Bytes32::SetEachHalf(kPairWeights));
    // Each 64-bit lane: g | g' << 32 for two 12-bit groups, which become
    // g | g' << 12; then the half's second lane above its first.
    const Int32x8 groups = MulAddPairs(pairs, Int16x16::SetEachHalf(kGroupWeights));
    const Int32x8 joined = (groups | ShiftRight64<20>(groups)) & Int32x8::Load(kLow24);
    int32_t words[8];
    (joined | ShiftLeft64<24>(HighToBoth64(joined))).Store(words);
    for (int h = 0; h < count; ++h) {
        uint64_t indices;
        std::memcpy(&indices, words + 4 * h, sizeof indices);
        out[h] = uint64_t{high[16 * h]} | uint64_t{low[16 * h]} << 8 | indices << 16;
    }
}

// The values of tiles first and first + 1 (the last tile twice when count
// is 1).
inline Bytes32 LoadPair(const uint8_t* values, int count) {
    if (count == 2) return Bytes32::Load(values);
    uint8_t two[32];
    std::memcpy(two, values, 16);
    std::memcpy(two + 16, values, 16);
    return Bytes32::Load(two);
}

// The tiles of a call in three passes (ends, levels and sums; solves;
// levels), a chunk at a time, so that the solves of neighbouring tiles
// overlap.
inline void PairBlocks(const uint8_t* values, int tiles, int level, uint64_t* out) {
    constexpr int kChunk = 16;
    const Bytes32 top = Bytes32::Set1(0x80);
    for (int first = 0; first < tiles; first += kChunk) {
        const int n = std::min(kChunk, tiles - first);
        uint8_t high[kChunk], low[kChunk];
        int32_t sums[kChunk][4];
        for (int i = 0; i < n; i += 2) {
            const int count = std::min(2, n - i);
            const uint8_t* pair = values + 16 * (first + i);
            const Bytes32 v = LoadPair(pair, count);
            const Bytes32 a0 = SpreadLargest(v), a1 = SpreadSmallest(v);
            const Bytes32 t = PairLevels(v ^ top, a0, a1);
            uint8_t ends[2][32];
            a0.Store(ends[0]);
            a1.Store(ends[1]);
            if (level < 2) {
                PackPair(t, ends[0], ends[1], out + first + i, count);
                continue;
            }
            for (int h = 0; h < count; ++h) {
                high[i + h] = ends[0][16 * h];
                low[i + h] = ends[1][16 * h];
            }
            // The four sums of each tile (whole numbers far below 2^31): of
            // the weights t, their squares, weight times value, the values.
            const Int16x16 one = Int16x16::Set1(1);
            int32_t sw[8], sww[8], swv[8], sv[8];
            SumsOfEights(t).Store(sw);
            SumsOfEights(v).Store(sv);
            MulAddPairs(MulAddBytes(t, t), one).Store(sww);
            MulAddPairs(MulAddBytes(v, t), one).Store(swv);
            for (int h = 0; h < count; ++h) {
                int32_t* s = sums[i + h];
                s[0] = sw[4 * h] + sw[4 * h + 2];
                s[1] = (sww[4 * h] + sww[4 * h + 1]) + (sww[4 * h + 2] + sww[4 * h + 3]);
                s[2] = (swv[4 * h] + swv[4 * h + 1]) + (swv[4 * h + 2] + swv[4 * h + 3]);
                s[3] = sv[4 * h] + sv[4 * h + 2];
            }
        }
        if (level < 2) continue;
        for (int i = 0; i < n; ++i) {
            int32_t s0 = 0, s1 = 0;
            const bool solved =
                high[i] > low[i] && SolvePair(sums[i][0], sums[i][1], sums[i][2], sums[i][3], &s0, &s1);
            high[i] = solved ? static_cast<uint8_t>(s0) : high[i];
            low[i] = solved ? static_cast<uint8_t>(s1) : low[i];
        }
        // The levels again for the solved pairs (the same levels where the
        // pair did not move).
        for (int i = 0; i < n; i += 2) {
            const int count = std::min(2, n - i);
            const uint8_t* pair = values + 16 * (first + i);
            const Bytes32 v = LoadPair(pair, count);
            const int other = count == 2 ? i + 1 : i;
            const Bytes32 a0 = Bytes32::SetHalves(high[i], high[other]);
            const Bytes32 a1 = Bytes32::SetHalves(low[i], low[other]);
            uint8_t ends[2][32];
            a0.Store(ends[0]);
            a1.Store(ends[1]);
            PackPair(PairLevels(v ^ top, a0, a1), ends[0], ends[1], out + first + i, count);
        }
    }
}

// The exact errors of count pairs for one tile's values (pairs[2k] and
// pairs[2k + 1] the ends of pair k), two pairs a register, one a half: each
// value's least absolute difference to the pair's decoded entries (an equal
// pair shows its value everywhere), squared and summed, the whole numbers
// PairError gives.
inline void PairErrors(const uint8_t* values16, const int32_t* pairs, int count, uint32_t* errors) {
    const Bytes32 v = Bytes32::SetEachHalf(values16);
    // Each entry as (w0 a0 + w1 a1 + c) / d, the quotient by the high half
    // of a product: floor(x / 7) = x 9363 / 2^16 for x <= 7 x 255 + 3, and
    // floor(x / 5) = x 13108 / 2^16 for x <= 5 x 255 + 2 (both checked over
    // the range). Rows: the eight-value mode, the six-value mode (its last
    // two entries 0 and 1275 / 5 = 255), an equal pair (its value
    // everywhere, as 7 a0 / 7).
    static const int16_t kToHigh[3][8] = {{7, 0, 6, 5, 4, 3, 2, 1}, {5, 0, 4, 3, 2, 1, 0, 0}, {7, 7, 7, 7, 7, 7, 7, 7}};
    static const int16_t kToLow[3][8] = {{0, 7, 1, 2, 3, 4, 5, 6}, {0, 5, 1, 2, 3, 4, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}};
    static const int16_t kRounding[3][8] = {{3, 3, 3, 3, 3, 3, 3, 3}, {2, 2, 2, 2, 2, 2, 0, 1275}, {3, 3, 3, 3, 3, 3, 3, 3}};
    static const int16_t kReciprocal[3][8] = {{9363, 9363, 9363, 9363, 9363, 9363, 9363, 9363},
                                              {13108, 13108, 13108, 13108, 13108, 13108, 13108, 13108},
                                              {9363, 9363, 9363, 9363, 9363, 9363, 9363, 9363}};
    for (int k = 0; k < count; k += 2) {
        const int c0 = k, c1 = std::min(k + 1, count - 1);
        const int32_t* p0 = pairs + 2 * c0;
        const int32_t* p1 = pairs + 2 * c1;
        const int m0 = p0[0] > p0[1] ? 0 : (p0[0] < p0[1] ? 1 : 2), m1 = p1[0] > p1[1] ? 0 : (p1[0] < p1[1] ? 1 : 2);
        const Int16x16 a0 = Int16x16::SetHalves(static_cast<int16_t>(p0[0]), static_cast<int16_t>(p1[0]));
        const Int16x16 a1 = Int16x16::SetHalves(static_cast<int16_t>(p0[1]), static_cast<int16_t>(p1[1]));
        const Int16x16 x = MulLow(a0, Int16x16::LoadHalves(kToHigh[m0], kToHigh[m1])) +
                           MulLow(a1, Int16x16::LoadHalves(kToLow[m0], kToLow[m1])) +
                           Int16x16::LoadHalves(kRounding[m0], kRounding[m1]);
        const Int16x16 shown = MulHighUnsigned(x, Int16x16::LoadHalves(kReciprocal[m0], kReciprocal[m1]));
        const Bytes32 entries = PackUnsignedSaturate(shown, shown);
        Bytes32 best = Bytes32::Set1(255);
        _Pragma("GCC unroll 8") for (int i = 0; i < 8; ++i) {
            const Bytes32 e = Shuffle(entries, Bytes32::Set1(static_cast<uint8_t>(i)));
            best = Min(best, SubtractSaturate(v, e) | SubtractSaturate(e, v));
        }
        const Int16x16 low = WidenLow(best), high = WidenHigh(best);
        int32_t sums[8];
        (MulAddPairs(low, low) + MulAddPairs(high, high)).Store(sums);
        for (int h = 0; h < 2 && k + h < count; ++h)
            errors[k + h] = (static_cast<uint32_t>(sums[4 * h]) + static_cast<uint32_t>(sums[4 * h + 1])) +
                            (static_cast<uint32_t>(sums[4 * h + 2]) + static_cast<uint32_t>(sums[4 * h + 3]));
    }
}
