// The band-limited step's table, computed at compile time from the windowed sinc.
#include "blep.hpp"

namespace regthaw_core {

namespace {

constexpr double pi = 3.14159265358979323846;

// sin(x), by its Taylor series after bringing x within [-pi, pi]: plain arithmetic, the
// same on every machine, where libraries' sin may differ in the last bit.
constexpr double series_sin(double x) {
    const double turns = x / (2 * pi);
    const auto whole = static_cast<long long>(turns < 0 ? turns - 0.5 : turns + 0.5);
    x -= static_cast<double>(whole) * 2 * pi;
    double term = x;
    double sum = x;
    for (int k = 1; k < 20; ++k) {
        term *= -x * x / ((2.0 * k) * (2.0 * k + 1));
        sum += term;
    }
    return sum;
}

// The modified Bessel function I0, by its series.
constexpr double bessel_i0(double x) {
    double term = 1;
    double sum = 1;
    for (int k = 1; k < 32; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

constexpr double series_sqrt(double x) {
    double r = x > 1 ? x : 1;
    for (int k = 0; k < 24; ++k) {
        r = 0.5 * (r + x / r);
    }
    return r;
}

// The windowed sinc at t samples from the step, zero beyond the window.
constexpr double kernel(double t) {
    constexpr double half = blep_half;
    if (t <= -half || t >= half) {
        return 0;
    }
    const double u = t / half;
    const double window = bessel_i0(blep_beta * series_sqrt(1 - u * u)) / bessel_i0(blep_beta);
    const double x = 2 * pi * blep_cutoff * t;
    const double sinc = t == 0 ? 2 * blep_cutoff : series_sin(x) / (pi * t);
    return sinc * window;
}

// The integral of the kernel from the window's start to each of the points -half + k / steps,
// by Simpson's rule on each piece, normalised to end at 1.
constexpr std::size_t pieces_per_sample = blep_phases;
constexpr std::size_t pieces = blep_taps * pieces_per_sample;

constexpr blep_table make_residuals() {
    std::array<double, pieces + 1> integral{};
    constexpr double width = 1.0 / pieces_per_sample;
    for (std::size_t k = 0; k < pieces; ++k) {
        const double a = -static_cast<double>(blep_half) + static_cast<double>(k) * width;
        integral[k + 1] =
            integral[k] + width / 6 * (kernel(a) + 4 * kernel(a + width / 2) + kernel(a + width));
    }
    const double total = integral[pieces];
    blep_table table{};
    for (std::size_t p = 0; p <= blep_phases; ++p) {
        // The step lies p / phases after sample i; sample i - half + 1 + j lies
        // (j - half + 1) - p / phases from it.
        for (std::size_t j = 0; j < blep_taps; ++j) {
            const long long offset_pieces =
                (static_cast<long long>(j) - static_cast<long long>(blep_half) + 1) *
                    static_cast<long long>(pieces_per_sample) -
                static_cast<long long>(p * (pieces_per_sample / blep_phases));
            const long long at =
                offset_pieces + static_cast<long long>(blep_half * pieces_per_sample);
            const double stepped = at <= 0 ? 0
                                   : at >= static_cast<long long>(pieces)
                                       ? 1
                                       : integral[static_cast<std::size_t>(at)] / total;
            const double plain = j + 1 >= blep_half + 1 ? 1 : 0; // sample i + 1 on
            table[p][j] = static_cast<float>(stepped - plain);
        }
    }
    return table;
}

} // namespace

constexpr blep_difference_table make_differences() {
    constexpr blep_table residuals = make_residuals();
    blep_difference_table table{};
    for (std::size_t p = 0; p <= blep_phases; ++p) {
        for (std::size_t j = 0; j < blep_span; ++j) {
            const double now = j < blep_taps ? residuals[p][j] : 0.0;
            const double before = j > 0 ? residuals[p][j - 1] : 0.0;
            const double plain = j == blep_half ? 1 : 0;
            table[p][j] = static_cast<float>(now - before + plain);
        }
    }
    return table;
}

constexpr blep_difference_table make_slopes(const blep_difference_table& table) {
    blep_difference_table slopes{};
    for (std::size_t p = 0; p < blep_phases; ++p) {
        for (std::size_t j = 0; j < blep_span; ++j) {
            slopes[p][j] = table[p + 1][j] - table[p][j];
        }
    }
    return slopes;
}

constexpr blep_difference_table blep_differences_made = make_differences();
constexpr blep_difference_table blep_slopes_made = make_slopes(blep_differences_made);
const blep_difference_table blep_differences = blep_differences_made;
const blep_difference_table blep_difference_slopes = blep_slopes_made;

} // namespace regthaw_core
