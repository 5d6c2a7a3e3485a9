// The band-limited step: how a step of the chip's output at any time between two samples
// reaches the samples around it, so that no edge of the chip folds back into the audio band.
// A Kaiser-windowed sinc, integrated, less the plain step: made once, by the compiler, with
// nothing but IEEE arithmetic, so that it is the same bits on every machine.
#pragma once

#include <array>
#include <cstddef>

// The library's inside, in a namespace of its own: none of its names meets a program's.
namespace regthaw_core {

// The samples that a step reaches: half before it, half after.
inline constexpr std::size_t blep_taps = 32;
inline constexpr std::size_t blep_half = blep_taps / 2;
// The times between two samples at which the table holds the step; others interpolate.
inline constexpr std::size_t blep_phases = 128;

// The filter: its cutoff (the half-amplitude point) as a fraction of the sample rate, and the
// Kaiser window's beta, which sets how far down the stopband is (about -90 dB).
inline constexpr double blep_cutoff = 0.40;
inline constexpr double blep_beta = 9.0;

// residual[p][j]: for a unit step at a fraction p / blep_phases of a sample after sample i,
// what sample i - blep_half + 1 + j takes beyond the plain step (which adds 1 from sample
// i + 1 on).
using blep_table = std::array<std::array<float, blep_taps>, blep_phases + 1>;

// The same step as each sample's change from the one before: difference[p][j], for j from 0
// to blep_taps, is what sample i - blep_half + 1 + j takes less what the sample before it
// takes (the step's 1 included at j = blep_half), 0 after that up to a whole number of
// 4-float vectors; and the way from phase p to p + 1.
inline constexpr std::size_t blep_span = blep_taps + 1;
inline constexpr std::size_t blep_padded_span = (blep_span + 3) / 4 * 4;
using blep_difference_table = std::array<std::array<float, blep_padded_span>, blep_phases + 1>;
extern const blep_difference_table blep_differences;
extern const blep_difference_table blep_difference_slopes;

} // namespace regthaw_core
