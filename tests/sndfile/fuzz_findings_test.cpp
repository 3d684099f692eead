// Every input the fuzzers found, and every crafted image kept beside them, read again
// with the outcome the manifest gives it: "read" (a sound comes out, and writes back) or
// "refused" (no sound comes out). Under the sanitizers this also shows that none of them
// reaches outside its blocks any more.

#include "sndfile/riff_wave.h"
#include "wave_builder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Finding {
    std::string name;
    std::string outcome;
};

fs::path findings_dir()
{
    const char* const data = std::getenv("VELMORA_TEST_DATA");
    return data ? fs::path(data) / "fuzz-findings" : fs::path{};
}

// MANIFEST: one "<file> <outcome>" a line; blank lines and lines from '#' are comments.
std::vector<Finding> read_manifest(const fs::path& path)
{
    std::vector<Finding> findings;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        Finding finding;
        if (fields >> finding.name >> finding.outcome)
            findings.push_back(finding);
    }
    return findings;
}

class FuzzFindings : public DocumentTest { };

TEST_F(FuzzFindings, EachGivesTheOutcomeItsManifestLineSays)
{
    fs::path const dir = findings_dir();
    ASSERT_FALSE(dir.empty()) << "VELMORA_TEST_DATA is not set";
    std::vector<Finding> const findings = read_manifest(dir / "MANIFEST");
    ASSERT_FALSE(findings.empty()) << "no findings listed in " << dir / "MANIFEST";

    std::set<std::string> listed;
    for (const auto& finding : findings) {
        SCOPED_TRACE(finding.name);
        listed.insert(finding.name);
        ASSERT_TRUE(finding.outcome == "read" || finding.outcome == "refused") << finding.outcome;
        std::ifstream in(dir / finding.name, std::ios::binary);
        ASSERT_TRUE(in) << "missing file";
        Bytes const image(std::istreambuf_iterator<char>(in), {});

        reset_document();
        ReadResult result;
        {
            MemoryImage source(image);
            result = read_sound(source.stream);
        }
        if (result.format)
            AdoptFormat(result.format, result.format_size);
        EXPECT_EQ(result.data != 0, finding.outcome == "read") << result.error;
        if (!result.data)
            continue;
        // What was read can be written back, with every byte it holds.
        AdoptSampleData(result.data, result.dwDataSamples, result.dwDataBytes);
        MemoryImage out;
        SampleSpan const data{Doc.Sdata.bytes, Doc.SdataBytes, Doc.Snvalid};
        EXPECT_EQ(write_sound(out.stream, *Doc.Sformat, Doc.Sformatsize, data), 1);
        MemoryImage again(out.contents());
        ReadResult reread = read_sound(again.stream);
        EXPECT_EQ(reread.dwDataBytes, Doc.SdataBytes);
        if (reread.data)
            GlobalFree(reread.data);
        if (reread.format)
            GlobalFree(reread.format);
    }

    // A finding saved without its manifest line would never be read again.
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string const name = entry.path().filename().string();
        if (name != "MANIFEST") {
            EXPECT_TRUE(listed.count(name)) << name << " is not listed in MANIFEST";
        }
    }
}

} // namespace
