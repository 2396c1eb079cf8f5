#pragma once

// MPFR as the oracle for the correctly rounded maths: the float nearest the
// exact value of a function, computed to 160 bits and rounded once in float's
// own format (subnormals included), and how near the exact value lies to a
// midpoint between floats. Safe under flush-to-zero and denormals-are-zero:
// floats go in and come out through their bits.

#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

class MpfrOracle {
public:
    using Exact = int (*)(mpfr_ptr, mpfr_srcptr, mpfr_rnd_t);

    MpfrOracle()
    {
        mpfr_inits2(160, x_, y_, wide_, diff_, static_cast<mpfr_ptr>(nullptr));
        mpfr_init2(rounded_, 24);
    }
    ~MpfrOracle() { mpfr_clears(x_, y_, wide_, diff_, rounded_, static_cast<mpfr_ptr>(nullptr)); }
    MpfrOracle(const MpfrOracle&) = delete;
    MpfrOracle& operator=(const MpfrOracle&) = delete;

    static uint32_t Bits(float x)
    {
        uint32_t b = 0;
        std::memcpy(&b, &x, 4);
        return b;
    }

    static float FromBits(uint32_t b)
    {
        float x = 0.0f;
        std::memcpy(&x, &b, 4);
        return x;
    }

    // The bits of the float nearest f(x); 0x7FC00000 for a NaN result.
    uint32_t Of(Exact f, float x)
    {
        if (std::isnan(x))
            return 0x7FC00000u;
        Set(x_, x);
        f(wide_, x_, MPFR_RNDN);
        return Round();
    }

    // The bits of the float nearest x^y (mpfr_pow's special cases).
    uint32_t Pow(float x, float y)
    {
        if (std::isnan(x) || std::isnan(y))
            return 0x7FC00000u;
        Set(x_, x);
        Set(y_, y);
        mpfr_pow(wide_, x_, y_, MPFR_RNDN);
        return Round();
    }

    // |y - exact| / |exact| for the last exact value, a regular one; 0
    // otherwise.
    double RelativeError(double y)
    {
        if (!mpfr_regular_p(wide_))
            return 0.0;
        mpfr_set_d(diff_, y, MPFR_RNDN);
        mpfr_sub(diff_, diff_, wide_, MPFR_RNDN);
        mpfr_div(diff_, diff_, wide_, MPFR_RNDN);
        return std::fabs(mpfr_get_d(diff_, MPFR_RNDN));
    }

    // How far the last exact value lay from the nearest midpoint, in ulps of
    // its float: 0.5 for a value on a float, 1 where it does not apply.
    double nearness() const { return nearness_; }

private:
    // x from its bits: mpfr_set_flt would read a subnormal as zero where
    // denormals are zero.
    static void Set(mpfr_ptr to, float x)
    {
        const uint32_t bits = Bits(x);
        const uint32_t magnitude = bits & 0x7FFFFFFFu;
        if (magnitude >= 0x7F800000u) {
            mpfr_set_inf(to, 1);
        } else if (magnitude < 0x00800000u) {
            mpfr_set_ui_2exp(to, magnitude, -149, MPFR_RNDN);
        } else {
            mpfr_set_ui_2exp(to, (magnitude & 0x7FFFFFu) | 0x800000u,
                             static_cast<long>(magnitude >> 23) - 150, MPFR_RNDN);
        }
        if (bits >> 31)
            mpfr_neg(to, to, MPFR_RNDN);
    }

    uint32_t Round()
    {
        nearness_ = 1.0;
        const mpfr_exp_t emin = mpfr_get_emin();
        const mpfr_exp_t emax = mpfr_get_emax();
        mpfr_set_emin(-148);
        mpfr_set_emax(128);
        int inexact = mpfr_set(rounded_, wide_, MPFR_RNDN);
        inexact = mpfr_check_range(rounded_, inexact, MPFR_RNDN);
        mpfr_subnormalize(rounded_, inexact, MPFR_RNDN);
        mpfr_set_emin(emin);
        mpfr_set_emax(emax);
        if (mpfr_nan_p(rounded_))
            return 0x7FC00000u;
        const uint32_t sign = mpfr_signbit(rounded_) ? 0x80000000u : 0u;
        if (mpfr_inf_p(rounded_))
            return sign | 0x7F800000u;
        if (mpfr_zero_p(rounded_))
            return sign;
        // rounded = m 2^e, m a whole number of 24 bits (fewer for a subnormal).
        const long e = mpfr_get_exp(rounded_) - 24;
        mpfr_set(diff_, rounded_, MPFR_RNDN);
        mpfr_abs(diff_, diff_, MPFR_RNDN);
        mpfr_mul_2si(diff_, diff_, -std::max<long>(e, -149), MPFR_RNDN);
        const uint32_t m = static_cast<uint32_t>(mpfr_get_ui(diff_, MPFR_RNDN));
        const uint32_t bits = e >= -149 && m >= 0x800000u
                                  ? (static_cast<uint32_t>(e + 150) << 23) | (m & 0x7FFFFFu)
                                  : m;  // a subnormal's bits are its whole number
        if (mpfr_regular_p(wide_)) {
            mpfr_sub(diff_, wide_, rounded_, MPFR_RNDN);
            mpfr_mul_2si(diff_, diff_, -std::max<long>(e, -149), MPFR_RNDN);
            nearness_ = 0.5 - std::fabs(mpfr_get_d(diff_, MPFR_RNDN));
        }
        return sign | bits;
    }

    mpfr_t x_, y_, wide_, diff_, rounded_;
    double nearness_ = 1.0;
};
