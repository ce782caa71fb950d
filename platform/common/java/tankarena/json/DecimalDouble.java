package tankarena.json;

/**
 * The double nearest to a decimal number w × 10^q (w up to 19 digits), exactly as
 * {@link Double#parseDouble} rounds it, without its big-number arithmetic: the JSON reader's numbers
 * come through here. Clinger's fast path (w and 10^|q| exact doubles: one correctly rounded
 * operation) and else the Eisel-Lemire method (w times a 128-bit approximation of 5^q, which decides
 * the rounding unless the product lies too near a halfway point). What neither decides, subnormal
 * and overflowing results among them, is left to the caller ({@link #UNDECIDED}), who falls back on
 * {@code Double.parseDouble}.
 *
 * Written by hand because {@code Double.parseDouble} is what a short-lived JVM reading thousands of
 * messages spends most of its time on, the JIT compiler's time included: its slow path (FDBigInteger)
 * is taken by most of the 16 and 17 digit numbers {@code Double.toString} writes.
 */
final class DecimalDouble {
    private DecimalDouble() {}

    /** Returned when this class can't decide the result: the caller parses the text instead. */
    static final long UNDECIDED = -1L;

    private static final int MIN_Q = -342;
    private static final int MAX_Q = 308;
    private static final double[] EXACT_POWERS = {
        1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18,
        1e19, 1e20, 1e21, 1e22,
    };

    /** 5^q normalised to 128 bits, by q - MIN_Q, made on first use (see {@link #power}). */
    private static final Power[] POWERS = new Power[MAX_Q - MIN_Q + 1];

    /** Final fields: a thread that finds an entry someone else made sees it whole. */
    private static final class Power {
        final long hi;
        final long lo;

        Power(long hi, long lo) {
            this.hi = hi;
            this.lo = lo;
        }
    }

    /**
     * The bits of the double nearest to w × 10^q (w ≥ 0, read as unsigned), negated when
     * {@code negative}; {@link #UNDECIDED} when it can't be decided here.
     */
    static long bits(long w, int q, boolean negative) {
        long sign = negative ? Long.MIN_VALUE : 0L;
        if (w == 0) {
            return sign; // 0 × 10^q is zero whatever q
        }
        if (w > 0 && w <= (1L << 53) && q >= -22 && q <= 22) {
            // Both operands are exact doubles: one division or multiplication rounds correctly.
            double d = q < 0 ? (double) w / EXACT_POWERS[-q] : (double) w * EXACT_POWERS[q];
            return Double.doubleToRawLongBits(d) | sign;
        }
        if (q < MIN_Q || q > MAX_Q) {
            return UNDECIDED;
        }
        int lz = Long.numberOfLeadingZeros(w);
        w <<= lz;
        Power p = POWERS[q - MIN_Q];
        if (p == null) {
            p = power(q);
        }
        long powHi = p.hi;
        long powLo = p.lo;
        // The product's upper 128 bits; the lower half of 5^q is needed only when the upper half's
        // product leaves the rounding bits all ones.
        long hi = unsignedMultiplyHigh(w, powHi);
        long lo = w * powHi;
        if ((hi & 0x1FF) == 0x1FF) {
            long carry = unsignedMultiplyHigh(w, powLo);
            long sum = lo + carry;
            if (Long.compareUnsigned(sum, lo) < 0) {
                hi++;
            }
            lo = sum;
        }
        if (lo == -1L) {
            return UNDECIDED; // too near a halfway point to tell
        }
        int upperBit = (int) (hi >>> 63);
        long mantissa = hi >>> (upperBit + 9);
        int power2 = (((152170 + 65536) * q) >> 16) + 63 + upperBit - lz + 1023;
        if (power2 <= 0) {
            return UNDECIDED; // subnormal
        }
        // An exact halfway case rounds to even: only small q give products that can be exact.
        if (Long.compareUnsigned(lo, 1) <= 0 && q >= -4 && q <= 23 && (mantissa & 3) == 1
                && (mantissa << (upperBit + 9)) == hi) {
            mantissa &= ~1L;
        }
        mantissa += mantissa & 1;
        mantissa >>>= 1;
        if (mantissa >= (2L << 52)) {
            mantissa = 1L << 52;
            power2++;
        }
        mantissa &= ~(1L << 52);
        if (power2 >= 0x7FF) {
            return UNDECIDED; // beyond the largest double
        }
        return mantissa | ((long) power2 << 52) | sign;
    }

    /** The upper 64 bits of the unsigned 128-bit product of a and b. */
    private static long unsignedMultiplyHigh(long a, long b) {
        return Math.multiplyHigh(a, b) + ((a >> 63) & b) + ((b >> 63) & a);
    }

    /**
     * Fills in 5^q as a 128-bit number with its top bit set: truncated for q ≥ 0, rounded up for
     * q < 0 (2^b / 5^-q plus one, then truncated), as the method requires.
     */
    private static Power power(int q) {
        java.math.BigInteger c;
        if (q >= 0) {
            c = java.math.BigInteger.valueOf(5).pow(q);
            int shift = 128 - c.bitLength();
            c = shift >= 0 ? c.shiftLeft(shift) : c.shiftRight(-shift);
        } else {
            java.math.BigInteger p = java.math.BigInteger.valueOf(5).pow(-q);
            int z = p.bitLength();
            int b = q >= -27 ? z + 127 : 2 * z + 128;
            c = java.math.BigInteger.ONE.shiftLeft(b).divide(p).add(java.math.BigInteger.ONE);
            if (c.bitLength() > 128) {
                c = c.shiftRight(c.bitLength() - 128);
            }
        }
        Power made = new Power(c.shiftRight(64).longValue(), c.longValue());
        POWERS[q - MIN_Q] = made; // two threads may both make it: the same value either way
        return made;
    }
}
