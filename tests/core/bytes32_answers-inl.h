// Every operation of the two-tile lanes on one set of inputs, for
// bytes32_test.cpp: included once per backend into a namespace that names
// its Bytes32, Int16x16, Int32x8 and shifts (and, for AVX2, inside the eight-lane
// region), so each backend's copy is compiled for its own instructions.

inline Answers32 Compute(const Inputs32& in) {
    const Bytes32 a = Bytes32::Load(in.a.data()), b = Bytes32::Load(in.b.data());
    Answers32 r;
    (a + b).Store(r.sum.data());
    (a - b).Store(r.difference.data());
    (a ^ b).Store(r.exclusive.data());
    (a | b).Store(r.either.data());
    SubtractSaturate(a, b).Store(r.saturated.data());
    WidenHigh(b).Store(r.widenedHigh.data());
    Min(a, b).Store(r.low.data());
    Max(a, b).Store(r.high.data());
    (a > b).Store(r.greater.data());
    Shuffle(a, b).Store(r.shuffled.data());
    SpreadSmallest(a).Store(r.smallest.data());
    SpreadLargest(a).Store(r.largest.data());
    Bytes32::SetHalves(in.a[0], in.a[1]).Store(r.halves.data());
    Bytes32::SetEachHalf(in.b.data()).Store(r.eachHalf.data());
    const Int16x16 wa = WidenLow(a), wb = WidenLow(b);
    wa.Store(r.widened.data());
    const Int16x16 x = MulAddBytes(a, b), y = MulAddBytes(b, a);
    x.Store(r.byteMulAdd.data());
    (x + y).Store(r.sum16.data());
    MulLow(x, y).Store(r.product.data());
    MulHighUnsigned(x, y).Store(r.productHigh.data());
    PackUnsignedSaturate(x, wb).Store(r.packed.data());
    MulAddPairs(x, y).Store(r.mulAdd.data());
    SumsOfEights(a).Store(r.sums.data());
    const Int32x8 words = Int32x8::Load(in.words.data()), other = MulAddPairs(x, y);
    (ShiftRight64<20>(words) | ShiftLeft64<24>(HighToBoth64(other))).Store(r.shifted.data());
    (words & other).Store(r.both.data());
    (words + other).Store(r.added.data());
    Int16x16::SetEachHalf(in.small.data()).Store(r.eachHalf16.data());
    Int16x16::SetHalves(in.small[2], in.small[3]).Store(r.halves16.data());
    Int16x16::LoadHalves(in.small.data(), r.widened.data() + 8).Store(r.loadedHalves.data());
    return r;
}
