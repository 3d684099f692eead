// Our files against a sound tool nobody here wrote: PCM files it writes must read with
// the samples it was given, and the files we write must read back in it with ours.

#include "sndfile/riff_wave.h"
#include "tool_support.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

namespace {

using namespace tools;

// Both PCM tests run each rate with 8 and 16 bits and with one and two channels, 5 * 2 * 2 = 20
// files a test.
constexpr DWORD kRates[] = {5510, 8000, 11025, 22050, 44100};

bool have_sox() { return have("sox"); }

// The sample frames of `sox --i`'s "Duration : 00:00:00.02 = 167 samples ~ ..." line.
long sox_samples(const std::map<std::string, std::string>& info)
{
    // fields_of cuts a line at its first colon, so the colons of the time stay in the value, and
    // the count is what follows "= ". atol stops at the blank after the digits. A missing line or
    // sign gives -1, which no expected count equals.
    auto const it = info.find("Duration");
    if (it == info.end())
        return -1;
    auto const equals = it->second.find("= ");
    return equals == std::string::npos ? -1 : std::atol(it->second.c_str() + equals + 2);
}

// Distinct, deterministic sample bytes: `frames` frames of `channels` at `bits`.
Bytes test_samples(long frames, int channels, int bits)
{
    Bytes out;
    for (long i = 0; i < frames; ++i) {
        for (int ch = 0; ch < channels; ++ch) {
            // The casts wrap: frame 7 of the first channel is 7 * 37 = 259, stored as 3, and the
            // second channel lies 101 further, at 104. Both frame factors are odd, so within a
            // channel 8-bit values repeat only after 256 frames and 16-bit ones after 65536. The
            // offset per channel makes swapped channels show.
            if (bits == 8)
                out.push_back(static_cast<std::uint8_t>(i * 37 + ch * 101));
            else
                put16(out, static_cast<std::uint16_t>(i * 1237 + ch * 7919));
        }
    }
    return out;
}

// A raw file has no header, so sox must be told the sample layout both when it reads one and when
// it writes one. WAV holds 8-bit PCM unsigned, with silence at 128, and 16-bit PCM signed.
std::string sox_encoding(int bits) { return bits == 8 ? "-e unsigned-integer -b 8" : "-e signed-integer -b 16"; }

class Sox : public ScratchTest {
protected:
    void SetUp() override
    {
        // The base goes first, so that the skip leaves a complete fixture for TearDown, which
        // GoogleTest runs for a skipped test too.
        ScratchTest::SetUp();
        if (!have_sox())
            GTEST_SKIP() << "sox is not on PATH";
    }

    // The file's samples as sox decodes them, in `bits` raw little-endian.
    Bytes sox_raw(const fs::path& file, int bits)
    {
        fs::path const raw = m_dir / "sox-out.raw";
        int status = 0;
        std::string const out =
            shell("sox " + quoted(file) + " -t raw " + sox_encoding(bits) + " -L " + quoted(raw), status);
        // ASSERT_EQ works only in a function returning void, so a failure here is recorded with
        // what sox printed and the caller goes on to its comparison.
        EXPECT_EQ(status, 0) << out;
        return read_file(raw);
    }

    std::map<std::string, std::string> sox_info(const fs::path& file)
    {
        int status = 0;
        std::string const out = shell("sox --i " + quoted(file), status);
        EXPECT_EQ(status, 0) << out;
        return fields_of(out);
    }

    std::map<std::string, std::string> velmora_info(const fs::path& file)
    {
        int status = 0;
        std::string const out = shell(std::string{"'"} + VELMORA_CLI + "' info " + quoted(file), status);
        EXPECT_EQ(status, 0) << out;
        return fields_of(out);
    }
};

TEST_F(Sox, PcmFilesSoxWritesReadWithItsSamples)
{
    for (DWORD rate : kRates) {
        for (int bits : {8, 16}) {
            for (int channels : {1, 2}) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(bits) + " bit, " +
                             std::to_string(channels) + " channel(s)");
                // 5510 Hz gives 110 + 7 = 117 frames, 8000 Hz gives 167. In 8-bit mono such an odd
                // count is also an odd number of data bytes, which RIFF follows with a pad byte
                // that must not be counted as a sample.
                long const frames = static_cast<long>(rate) / 50 + 7; // 20 ms and an odd tail
                Bytes const samples = test_samples(frames, channels, bits);
                fs::path const raw = m_dir / "in.raw";
                fs::path const wav = m_dir / "sox.wav";
                write_file(raw, samples);
                int status = 0;
                std::string const made = shell("sox -t raw -r " + std::to_string(rate) + " " + sox_encoding(bits) +
                                                   " -c " + std::to_string(channels) + " -L " + quoted(raw) + " " +
                                                   quoted(wav),
                                               status);
                // The test has to stop here: sox.wav has the same name in each pass, and the
                // checks below could otherwise read the one before.
                ASSERT_EQ(status, 0) << made;

                // Not const, because operator[] may insert: a key the program did not print reads
                // as an empty string and fails its comparison.
                auto info = velmora_info(wav);
                // 16-bit stereo takes 16 / 8 * 2 = 4 bytes a frame, so 44100 Hz must show 176400
                // bytes per second.
                int const frame_bytes = bits / 8 * channels;
                EXPECT_EQ(info["format"], "PCM");
                EXPECT_EQ(info["channels"], std::to_string(channels));
                EXPECT_EQ(info["rate"], std::to_string(rate));
                EXPECT_EQ(info["bits"], std::to_string(bits));
                EXPECT_EQ(info["block-align"], std::to_string(frame_bytes));
                EXPECT_EQ(info["bytes-per-second"], std::to_string(rate * static_cast<DWORD>(frame_bytes)));
                EXPECT_EQ(info["samples"], std::to_string(frames));
                EXPECT_EQ(info["data-bytes"], std::to_string(samples.size()));

                SoundFormat format;
                EXPECT_EQ(read_with_velmora(wav, format), samples);
                EXPECT_EQ(format, pcm_format(channels, bits, rate));
            }
        }
    }
}

TEST_F(Sox, PcmFilesWeWriteReadInSoxWithOurSamples)
{
    for (DWORD rate : kRates) {
        for (int bits : {8, 16}) {
            for (int channels : {1, 2}) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(bits) + " bit, " +
                             std::to_string(channels) + " channel(s)");
                // Doc lives on from one pass to the next, so the reset comes before the new
                // samples, description, label and picture go in.
                reset_document();
                long const frames = static_cast<long>(rate) / 50 + 3;
                Bytes const samples = test_samples(frames, channels, bits);
                load_document(pcm_format(channels, bits, rate), samples);
                // Odd-sized description, label and picture chunks with their pad bytes,
                // which the other tool must step over.
                std::strcpy(Doc.Description, "made by the sox test");
                std::strcpy(Doc.Label, "Take");
                Doc.Picture = block_of(Bytes(41, 7));

                fs::path const wav = m_dir / "ours.wav";
                HMMIO stream = mmioOpen(wav.c_str(), MMIO_CREATE | MMIO_WRITE | MMIO_ALLOCBUF);
                ASSERT_NE(stream, 0);
                SampleSpan const data{Doc.Sdata.bytes, Doc.SdataBytes, Doc.Snvalid};
                EXPECT_EQ(write_sound(stream, *Doc.Sformat, Doc.Sformatsize, data), 1);
                // The stream is buffered, so the last bytes may reach the file only at the close,
                // which must succeed before sox opens it.
                ASSERT_EQ(mmioClose(stream, 0), 0u);

                auto info = sox_info(wav);
                EXPECT_EQ(info["Channels"], std::to_string(channels));
                EXPECT_EQ(info["Sample Rate"], std::to_string(rate));
                EXPECT_EQ(info["Precision"], std::to_string(bits) + "-bit");
                EXPECT_EQ(sox_samples(info), frames);
                EXPECT_EQ(sox_raw(wav, bits), samples);
            }
        }
    }
}

// Each case packs a small file, expands it to 8-bit PCM and lets both readers decode the result.
// The samples are compared between the readers, not with the tone that went in.
TEST_F(Sox, ExpandedCompressedFilesReadInSox)
{
    struct Case {
        const char* word;
        DWORD rate;
        long stored_samples; // of the 385 samples given: whole VTPCM blocks, or all for ADPCM
    };
    Case const cases[] = {
        {"vtpcm-low", 5510, 380},   {"vtpcm-low", 8000, 380},  {"vtpcm-low", 11025, 380},
        {"vtpcm-medium", 8000, 380}, {"vtpcm-high", 11025, 380}, {"adpcm", 8000, 385},
        {"adpcm", 11025, 385},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.word} + " at " + std::to_string(c.rate) + " Hz");
        fs::path const in = m_dir / "in.wav";
        fs::path const packed = m_dir / "packed.aud";
        fs::path const back = m_dir / "back.wav";
        Bytes tone;
        // A ramp that changes sign every 10 samples around the 8-bit middle of 128: sample 5 is
        // 128 - 45 = 83, sample 15 is 173. The values stay between 47 and 209, so the cast never
        // wraps.
        for (int i = 0; i < 385; ++i)
            tone.push_back(static_cast<std::uint8_t>(128 + 90 * ((i / 10) % 2 ? 1 : -1) * (i % 10) / 10));
        write_file(in, riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, c.rate), false)) + chunk("data", tone) +
                                        chunk("DISP", Bytes{1, 0, 0, 0, 'e', 'c', 'h', 'o', 0})));
        // The cases share these names, so a file left by the previous case could pass for the
        // output of this one.
        fs::remove(packed);
        fs::remove(back);
        int status = 0;
        std::string const cli = std::string{"'"} + VELMORA_CLI + "' convert ";
        std::string out = shell(cli + quoted(in) + " " + quoted(packed) + " --to " + c.word, status);
        ASSERT_EQ(status, 0) << out;
        out = shell(cli + quoted(packed) + " " + quoted(back) + " --to pcm8", status);
        ASSERT_EQ(status, 0) << out;

        SoundFormat format;
        Bytes const ours = read_with_velmora(back, format);
        EXPECT_EQ(format, pcm_format(1, 8, c.rate));
        // In 8-bit mono one byte is one sample, so the size is the sample count.
        EXPECT_EQ(static_cast<long>(ours.size()), c.stored_samples);
        auto info = sox_info(back);
        EXPECT_EQ(info["Channels"], "1");
        EXPECT_EQ(info["Sample Rate"], std::to_string(c.rate));
        EXPECT_EQ(info["Precision"], "8-bit");
        EXPECT_EQ(sox_samples(info), c.stored_samples);
        EXPECT_EQ(sox_raw(back, 8), ours);
    }
}

} // namespace
