#include "core/document.h"

#include "wave_builder.h"

#include <gtest/gtest.h>

namespace {

using Document = DocumentTest;

TEST_F(Document, ResetFormatFromSettingsBuildsAnEmptySoundInTheSettingsFormat)
{
    AppSettings.Compression = COMP_VTPCM_MEDIUM;
    AppSettings.Stereo = true;
    AppSettings.SamplingRate = 8;
    Doc.bReadonly = true;
    ASSERT_TRUE(ResetFormatFromSettings());
    EXPECT_EQ(Doc.Sformatsize, 18);
    EXPECT_EQ(Doc.Sformat->wFormatTag, TAG_VTPCM);
    EXPECT_EQ(Doc.Sformat->nChannels, 1); // the compressed formats ignore stereo
    EXPECT_EQ(Doc.Sformat->nSamplesPerSec, 8000u);
    EXPECT_EQ(Doc.Snvalid, 0);
    EXPECT_FALSE(Doc.Sdata);
    EXPECT_FALSE(Doc.bReadonly);
    AppSettings = Settings{};
}

TEST_F(Document, AllocSamplesResizesInPlaceAndPullsThePositionBack)
{
    load_document(pcm_format(1, 16, 8000), Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    Doc.Scurpos = 4;
    ASSERT_TRUE(AllocSamples(2));
    EXPECT_EQ(Doc.Snvalid, 2);
    EXPECT_EQ(Doc.Scurpos, 2);
    EXPECT_EQ(GlobalSize(Doc.Sdata.handle), 4u + 4u); // the data and four spare bytes
    EXPECT_EQ(document_bytes(), (Bytes{1, 2, 3, 4}));

    ASSERT_TRUE(AllocSamples(0));
    EXPECT_EQ(Doc.Snvalid, 0);
    EXPECT_EQ(Doc.Scurpos, 0);
    EXPECT_EQ(GlobalSize(Doc.Sdata.handle), 4u);
    HGLOBAL const old = Doc.Sdata.handle;
    ASSERT_TRUE(AllocSamples(3)); // an empty sound gets a fresh block
    EXPECT_EQ(Doc.Snvalid, 3);
    EXPECT_EQ(platform::test::LiveBlockCount(), 2u); // format + data: the old block was freed
    (void)old;
}

TEST_F(Document, AllocSamplesFailuresLeaveTheStateTheyPromise)
{
    load_document(pcm_format(1, 8, 8000), Bytes{10, 20, 30});
    Doc.Scurpos = 2;
    platform::test::FailAllocations(1);
    EXPECT_FALSE(AllocSamples(100)); // failed resize: the old sound is intact
    EXPECT_EQ(Doc.Snvalid, 3);
    EXPECT_EQ(Doc.Scurpos, 2);
    EXPECT_EQ(document_bytes(), (Bytes{10, 20, 30}));
    EXPECT_EQ(shown_texts(), std::vector<std::string>{"Out of memory."});
    EXPECT_EQ(Shell().messages.back().style, MB_SYSTEMMODAL | MB_ICONSTOP);

    ASSERT_TRUE(AllocSamples(0));
    platform::test::FailAllocations(1);
    EXPECT_FALSE(AllocSamples(5)); // failed fresh allocation: the sound is empty
    EXPECT_FALSE(Doc.Sdata);
    EXPECT_EQ(Doc.Snvalid, 0);
    EXPECT_EQ(Doc.Scurpos, 0);
}

// A new format record that cannot be allocated leaves the document's own, whole; the
// settings' empty sound reports the failure too.
TEST_F(Document, AFormatThatCannotBeAllocatedKeepsTheOldOne)
{
    load_document(pcm_format(1, 8, 8000), Bytes{10, 20, 30});
    SoundFormat const wanted = pcm_format(2, 16, 44100);
    platform::test::FailAllocations(1);
    EXPECT_FALSE(SetDocumentFormat(&wanted, sizeof wanted));
    EXPECT_EQ(shown_texts(), std::vector<std::string>{"Out of memory."});
    ASSERT_NE(Doc.Sformat, nullptr);
    EXPECT_EQ(Doc.Sformat->nChannels, 1);
    EXPECT_EQ(Doc.Sformat->nSamplesPerSec, 8000u);
    EXPECT_EQ(document_bytes(), (Bytes{10, 20, 30}));

    platform::test::FailAllocations(1);
    EXPECT_FALSE(ResetFormatFromSettings());
    EXPECT_EQ(Doc.Sformat, nullptr);
    EXPECT_EQ(platform::test::LiveBlockCount(), 0u);
    EXPECT_EQ(shown_texts().size(), 2u);
}

TEST_F(Document, FreeSoundEmptiesEverything)
{
    load_document(pcm_format(2, 16, 44100), Bytes(400, 7));
    FreeSound();
    EXPECT_EQ(Doc.Sformat, nullptr);
    EXPECT_EQ(Doc.Sformatsize, 0);
    EXPECT_FALSE(Doc.Sdata);
    EXPECT_EQ(Doc.Snvalid, 0);
    EXPECT_EQ(platform::test::LiveBlockCount(), 0u);
}

TEST_F(Document, AdoptedPcmDataHoldsWholeFramesOnly)
{
    load_document(pcm_format(2, 16, 8000), Bytes(10, 0)); // two frames and half of one
    EXPECT_EQ(Doc.Snvalid, 2);
    EXPECT_EQ(Doc.SdataBytes, 8u);
    SoundFormat adpcm = FormatForCompression(COMP_ADPCM, false, 11025);
    load_document(adpcm, Bytes(256 + 95, 0)); // a compressed sound keeps every byte
    EXPECT_EQ(Doc.SdataBytes, 351u);
}

} // namespace
