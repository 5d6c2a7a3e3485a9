// regsound's run: a tune (any file that regfreeze reads) or a packed dump in, its sound out as
// a WAV file, or three, one a voice.
#pragma once

#include <string>
#include <string_view>

#include "status.hpp"
#include "tune_sound.hpp"

inline constexpr std::string_view regsound_usage =
    "Usage: regsound [--sample-rate HZ] [--chip ym|ay] [--stereo mono|abc|acb] [--voices]\n"
    "                [--loops N] [--format s16|f32] [--clock HZ] [--rate HZ] source "
    "destination.wav|.flac\n";

// What regsound is told.
struct sound_arguments {
    const char* source = nullptr;
    const char* destination = nullptr;
    sound_request request;
    bool voices = false;  // three files, destination with -a, -b, -c before its extension
    bool float32 = false; // 32-bit float samples, else 16-bit PCM
};

// Takes the options (each also as --option=value; -- ends them), then exactly two paths.
// Returns ok; usage; bad_option_value, with the option, what it takes and its value in
// details.
status_code parse_sound_arguments(int argc, const char* const* argv, sound_arguments& arguments,
                                  status_details& details);

// The path of voice v's file: the destination with -a, -b or -c before its extension.
std::string voice_path(std::string_view destination, std::size_t voice);

// Checks the arguments, reads the whole source, renders it, and only then creates or
// replaces the destination (or the three). details fill in a failure's message.
status_code run_regsound(int argc, const char* const* argv, status_details& details);
