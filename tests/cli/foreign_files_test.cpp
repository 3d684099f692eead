// The WAV files other tools write (24- and 32-bit, float, extensible records, more than
// two channels), made by sox, ffmpeg and libsndfile: what opens, what it becomes, and its
// samples against the tool's own decode. And the metadata those files carry, kept
// through a save and read back by ffprobe.

#include "tool_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace tools;

struct Encoding {
    const char* name;
    int bits;
    bool floating;
    const char* sox;        // sox's output options
    const char* ffmpeg;     // ffmpeg's codec
    const char* sndfile;    // sndfile-convert's encoding option
};

constexpr Encoding kS16{"16-bit", 16, false, "-e signed-integer -b 16", "pcm_s16le", "-pcm16"};
constexpr Encoding kS24{"24-bit", 24, false, "-e signed-integer -b 24", "pcm_s24le", "-pcm24"};
constexpr Encoding kS32{"32-bit", 32, false, "-e signed-integer -b 32", "pcm_s32le", "-pcm32"};
constexpr Encoding kF32{"32-bit float", 32, true, "-e floating-point -b 32", "pcm_f32le", "-float32"};
constexpr Encoding kF64{"64-bit float", 64, true, "-e floating-point -b 64", "pcm_f64le", "-float64"};

struct Shape {
    const Encoding* encoding;
    int channels;
    DWORD rate;
};

enum class Tool { sox, ffmpeg, sndfile };

const char* tool_name(Tool tool)
{
    switch (tool) {
    case Tool::sox:
        return "sox";
    case Tool::ffmpeg:
        return "ffmpeg";
    default:
        return "sndfile-convert";
    }
}

std::string cli() { return std::string{"'"} + VELMORA_CLI + "'"; }

// A few tones at 0.7 of full scale, one a channel, as 32-bit floats.
Bytes source_floats(long frames, int channels, DWORD rate)
{
    Bytes out;
    for (long i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            double const t = static_cast<double>(i) / rate;
            auto const value = static_cast<float>(0.7 * std::sin(2 * 3.14159265358979 * (300.0 + 170.0 * c) * t));
            std::uint32_t bits;
            std::memcpy(&bits, &value, sizeof bits);
            put32(out, bits);
        }
    }
    return out;
}

// The first `keep` channels of 16-bit frames of `channels`.
Bytes first_channels(const Bytes& pcm, int channels, int keep)
{
    Bytes out;
    std::size_t const frame = 2u * static_cast<std::size_t>(channels);
    for (std::size_t at = 0; at + frame <= pcm.size(); at += frame)
        out.insert(out.end(), pcm.begin() + static_cast<long>(at), pcm.begin() + static_cast<long>(at) + 2 * keep);
    return out;
}

// The largest difference between two runs of 16-bit samples; -1 when their lengths differ.
int largest_difference(const Bytes& a, const Bytes& b)
{
    if (a.size() != b.size())
        return -1;
    int largest = 0;
    for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
        int const x = static_cast<std::int16_t>(get16(a, i));
        int const y = static_cast<std::int16_t>(get16(b, i));
        largest = std::max(largest, std::abs(x - y));
    }
    return largest;
}

class ForeignFiles : public ScratchTest {
protected:
    void SetUp() override
    {
        ScratchTest::SetUp();
        for (const char* tool : {"sox", "ffmpeg", "ffprobe", "sndfile-convert"}) {
            if (!have(tool))
                GTEST_SKIP() << tool << " is not on PATH";
        }
    }

    std::string run(const std::string& command)
    {
        int status = 0;
        std::string const out = shell(command, status);
        EXPECT_EQ(status, 0) << command << "\n" << out;
        return out;
    }

    // The file `tool` writes of `shape` from the source tones.
    fs::path make(Tool tool, const Shape& shape, long frames)
    {
        fs::path const raw = m_dir / "source.f32";
        fs::path const wav = m_dir / (std::string{tool_name(tool)} + ".wav");
        write_file(raw, source_floats(frames, shape.channels, shape.rate));
        std::string const rate = std::to_string(shape.rate);
        std::string const channels = std::to_string(shape.channels);
        std::string const sox_input = "-t raw -r " + rate + " -e floating-point -b 32 -c " + channels + " -L " +
            quoted(raw);
        switch (tool) {
        case Tool::sox:
            run("sox -D " + sox_input + " " + shape.encoding->sox + " " + quoted(wav));
            break;
        case Tool::ffmpeg:
            run("ffmpeg -v error -y -f f32le -ar " + rate + " -ac " + channels + " -i " + quoted(raw) + " -c:a " +
                shape.encoding->ffmpeg + " " + quoted(wav));
            break;
        case Tool::sndfile: {
            fs::path const floats = m_dir / "source-float.wav";
            run("sox -D " + sox_input + " " + quoted(floats));
            run(std::string{"sndfile-convert "} + shape.encoding->sndfile + " " + quoted(floats) + " " + quoted(wav));
            break;
        }
        }
        return wav;
    }

    // The file's samples as `tool` decodes them to 16-bit PCM, every channel.
    Bytes decode(Tool tool, const fs::path& wav)
    {
        fs::path const raw = m_dir / "decoded.raw";
        fs::remove(raw);
        switch (tool) {
        case Tool::sox:
            run("sox -D " + quoted(wav) + " -t raw -e signed-integer -b 16 -L " + quoted(raw));
            break;
        case Tool::ffmpeg:
            run("ffmpeg -v error -y -i " + quoted(wav) + " -f s16le -c:a pcm_s16le " + quoted(raw));
            break;
        case Tool::sndfile:
            run("sndfile-convert -pcm16 -endian=little " + quoted(wav) + " " + quoted(raw));
            break;
        }
        return read_file(raw);
    }

    std::map<std::string, std::string> ffprobe_tags(const fs::path& wav)
    {
        std::string const out =
            run("ffprobe -v error -show_entries format_tags -of default=noprint_wrappers=1 " + quoted(wav));
        return fields_of(out, '=');
    }
};

TEST_F(ForeignFiles, WhatEachToolWritesOpensAsPcmWithTheToolsSamples)
{
    Shape const shapes[] = {
        {&kS16, 2, 96000}, // ffmpeg writes an extensible record above 48 kHz
        {&kS24, 2, 44100}, {&kS24, 1, 48000}, {&kS32, 1, 22050}, {&kF32, 2, 48000},
        {&kF64, 1, 8000},  {&kS16, 6, 48000}, {&kS24, 3, 44100},
    };
    for (Tool tool : {Tool::sox, Tool::ffmpeg, Tool::sndfile}) {
        for (const auto& shape : shapes) {
            std::string const what = std::string{tool_name(tool)} + ", " + shape.encoding->name + ", " +
                std::to_string(shape.channels) + " channel(s) at " + std::to_string(shape.rate) + " Hz";
            SCOPED_TRACE(what);
            long const frames = static_cast<long>(shape.rate) / 50 + 7;
            fs::path const wav = make(tool, shape, frames);

            // The tool's own record, as velmora-cli info shows it.
            auto info = fields_of(run(cli() + " info " + quoted(wav)));
            EXPECT_EQ(info["channels"], std::to_string(shape.channels));
            EXPECT_EQ(info["bits"], std::to_string(shape.encoding->bits));
            EXPECT_EQ(info["rate"], std::to_string(shape.rate));
            EXPECT_EQ(info["samples"], std::to_string(frames));

            // What the program holds: 16-bit PCM in at most two channels, with the samples
            // the tool decodes (to within the last bit, where tools round and we truncate).
            int const kept = std::min(shape.channels, 2);
            SoundFormat format;
            Bytes const ours = read_with_velmora(wav, format);
            EXPECT_EQ(format, pcm_format(kept, 16, shape.rate));
            Bytes const theirs = first_channels(decode(tool, wav), shape.channels, kept);
            bool const plain = shape.encoding == &kS16 && shape.channels <= 2;
            int const difference = largest_difference(ours, theirs);
            EXPECT_GE(difference, 0) << "lengths differ: " << ours.size() << " and " << theirs.size();
            EXPECT_LE(difference, plain ? 0 : 1);

            // The tool converts the same way, and says so unless nothing was converted.
            fs::path const out = m_dir / "edited.wav";
            int status = 0;
            std::string const said = shell(cli() + " edit " + quoted(wav) + " " + quoted(out), status);
            EXPECT_EQ(status, 0) << said;
            EXPECT_EQ(said.find("This sound was converted to 16-bit PCM. Saving it writes 16-bit PCM.") !=
                          std::string::npos,
                      !plain)
                << said;
            SoundFormat saved;
            EXPECT_EQ(read_with_velmora(out, saved), ours);
            EXPECT_EQ(saved, format);
        }
    }
}

TEST_F(ForeignFiles, TextMetadataSurvivesASave)
{
    fs::path const source = m_dir / "source.wav";
    run("sox -D -n -r 22050 -c 1 -b 16 -e signed-integer " + quoted(source) + " synth 0.2 sine 440");
    struct Case {
        const char* what;
        std::string make; // writes tagged.wav from source.wav
    };
    fs::path const tagged = m_dir / "tagged.wav";
    Case const cases[] = {
        {"ffmpeg's INFO tags", "ffmpeg -v error -y -i " + quoted(source) +
                                   " -metadata title=Lighthouse -metadata artist=Keeper -metadata comment=Foggy "
                                   "-c:a pcm_s16le " + quoted(tagged)},
        {"ffmpeg's broadcast extension and ID3 tags",
         "ffmpeg -v error -y -i " + quoted(source) +
             " -write_bext 1 -write_id3v2 1 -metadata title=Harbour -metadata originator=Desk "
             "-metadata time_reference=12345 -c:a pcm_s24le " + quoted(tagged)},
        {"sox's plain file", "sox -D " + quoted(source) + " -b 24 " + quoted(tagged)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        run(c.make);
        auto const before = ffprobe_tags(tagged);
        fs::path const saved = m_dir / "saved.wav";
        run(cli() + " edit " + quoted(tagged) + " " + quoted(saved));
        auto const after = ffprobe_tags(saved);
        for (const auto& [key, value] : before) {
            auto const it = after.find(key);
            EXPECT_TRUE(it != after.end() && it->second == value) << key << "=" << value;
        }
        // Saved again, the file keeps the same tags, without growing.
        fs::path const again = m_dir / "again.wav";
        run(cli() + " edit " + quoted(saved) + " " + quoted(again));
        EXPECT_EQ(ffprobe_tags(again), after);
        EXPECT_EQ(fs::file_size(again), fs::file_size(saved));
    }
}

} // namespace
