// Our files against a sound tool nobody here wrote: PCM files it writes must read with
// the samples it was given, and the files we write must read back in it with ours.

#include "sndfile/riff_wave.h"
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

namespace fs = std::filesystem;

constexpr DWORD kRates[] = {5510, 8000, 11025, 22050, 44100};

bool have_sox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs `command` through the shell; returns its standard output (standard error too when
// `with_errors`) and puts the exit status in `status`.
std::string shell(const std::string& command, int& status, bool with_errors = true)
{
    std::string const line = command + (with_errors ? " 2>&1" : " 2>/dev/null");
    FILE* pipe = ::popen(line.c_str(), "r");
    std::string out;
    if (!pipe) {
        status = -1;
        return out;
    }
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    int const raw = ::pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

Bytes read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// "key: value" or "Key  : value" lines as a map; keys keep their case, blanks trimmed.
std::map<std::string, std::string> fields_of(const std::string& text)
{
    std::map<std::string, std::string> fields;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        auto const colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        auto trim = [](std::string s) {
            s.erase(0, s.find_first_not_of(' '));
            s.erase(s.find_last_not_of(' ') + 1);
            return s;
        };
        fields.emplace(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return fields;
}

// The sample frames of `sox --i`'s "Duration : 00:00:00.02 = 167 samples ~ ..." line.
long sox_samples(const std::map<std::string, std::string>& info)
{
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
            if (bits == 8)
                out.push_back(static_cast<std::uint8_t>(i * 37 + ch * 101));
            else
                put16(out, static_cast<std::uint16_t>(i * 1237 + ch * 7919));
        }
    }
    return out;
}

std::string sox_encoding(int bits) { return bits == 8 ? "-e unsigned-integer -b 8" : "-e signed-integer -b 16"; }

// The data read_sound takes from the file at `path`; the format in `format`.
Bytes read_with_velmora(const fs::path& path, SoundFormat& format)
{
    HMMIO stream = mmioOpen(path.c_str(), MMIO_READ | MMIO_ALLOCBUF);
    EXPECT_NE(stream, 0) << path;
    if (!stream)
        return {};
    ReadResult result = read_sound(stream);
    mmioClose(stream, 0);
    Bytes data;
    if (result.data) {
        data = bytes_of(result.data, result.dwDataBytes);
        GlobalFree(result.data);
    }
    if (result.format) {
        std::memcpy(&format, GlobalLock(result.format), sizeof format);
        GlobalUnlock(result.format);
        GlobalFree(result.format);
    }
    return data;
}

class Sox : public DocumentTest {
protected:
    void SetUp() override
    {
        DocumentTest::SetUp();
        if (!have_sox())
            GTEST_SKIP() << "sox is not on PATH";
        std::string pattern = (fs::temp_directory_path() / "velmora-sox-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }

    void TearDown() override
    {
        if (!m_dir.empty()) {
            std::error_code ignored;
            fs::remove_all(m_dir, ignored);
        }
        DocumentTest::TearDown();
    }

    // The file's samples as sox decodes them, in `bits` raw little-endian.
    Bytes sox_raw(const fs::path& file, int bits)
    {
        fs::path const raw = m_dir / "sox-out.raw";
        int status = 0;
        std::string const out =
            shell("sox " + quoted(file) + " -t raw " + sox_encoding(bits) + " -L " + quoted(raw), status);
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

    fs::path m_dir;
};

TEST_F(Sox, PcmFilesSoxWritesReadWithItsSamples)
{
    for (DWORD rate : kRates) {
        for (int bits : {8, 16}) {
            for (int channels : {1, 2}) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(bits) + " bit, " +
                             std::to_string(channels) + " channel(s)");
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
                ASSERT_EQ(status, 0) << made;

                auto info = velmora_info(wav);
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
        for (int i = 0; i < 385; ++i)
            tone.push_back(static_cast<std::uint8_t>(128 + 90 * ((i / 10) % 2 ? 1 : -1) * (i % 10) / 10));
        write_file(in, riff("WAVE", chunk("fmt ", fmt_data(pcm_format(1, 8, c.rate), false)) + chunk("data", tone) +
                                        chunk("DISP", Bytes{1, 0, 0, 0, 'e', 'c', 'h', 'o', 0})));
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
