/*
 * Tests the phasor file helpers: the info-file text of frequency and antenna-pair lists, the text
 * frame writer and reader, and the MAT frame writer and reader. A writer is driven as OpenFile,
 * one WritePhasors per antenna pair, then CloseFile, and ".txt" or ".mat" is added to the path it
 * is given. A reader opens the same bare path, and each ReadPhasors(n) returns the next n phasors.
 * Text frames keep five decimals, while MAT frames keep every bit. The last test checks that the
 * text reader parses each number exactly as boost::lexical_cast does.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

#include <boost/lexical_cast.hpp>

#include "support/ErrorOf.h"
#include "Algorithms/Runtime/MatFileHandler.h"
#include "Algorithms/Runtime/MatlabError.h"
#include "Libraries/Recorder/Impl/PhasorFiles.h"
#include "Libraries/Recorder/Impl/PhasorMatFiles.h"
#include "support/TempDir.h"

using TestSupport::ErrorOf;
using namespace Korvat::Recording;
using Korvat::Interface::AntennaPair;
using cd = std::complex<double>;

namespace {

// Turns antenna pairs into plain (tx, rx) int pairs so gtest can compare and print them.
std::vector<std::pair<int, int>> AsPairs(const std::vector<AntennaPair>& pairs)
{
    std::vector<std::pair<int, int>> out;
    for (const AntennaPair& p : pairs) out.emplace_back(p.tx, p.rx);
    return out;
}

}  // namespace

TEST(PhasorInfoTexts, FrequenciesAndPairsAreWrittenAndReadBack)
{
    // Frequencies are written with three decimals, so 12.3456 becomes "12.346". Entries are
    // separated by one space, and an empty list gives an empty string.
    EXPECT_EQ(CreateFrequenciesString({6.3e9, 0.25, 12.3456}), "6300000000.000 0.250 12.346");
    EXPECT_EQ(CreateFrequenciesString({}), "");
    EXPECT_EQ(CreateAntennaPairsString({{1, 2}, {1, 3}, {2, 4}}), "(1,2) (1,3) (2,4)");
    EXPECT_EQ(CreateAntennaPairsString({}), "");

    EXPECT_EQ(ReadFrequenciesString("6300000000.000 0.250"), (std::vector<double>{6.3e9, 0.25}));
    // Repeated spaces between numbers are accepted. A leading or trailing space, a tab, or a
    // non-number must throw boost::bad_lexical_cast.
    EXPECT_EQ(ReadFrequenciesString("1  2"), (std::vector<double>{1, 2}));
    for (const char* bad : {"", " 1", "1 ", "1\t2", "x"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ReadFrequenciesString(bad), boost::bad_lexical_cast);
    }

    using PairList = std::vector<std::pair<int, int>>;
    EXPECT_EQ(AsPairs(ReadAntennaPairsString("(1,2) (1,3) (2,4)")), (PairList{{1, 2}, {1, 3}, {2, 4}}));
    // Spaces inside the parentheses and no space between pairs are both accepted, and negative
    // numbers are allowed. A third number inside a pair is ignored, so "(1,2,9)" reads as (1,2).
    EXPECT_EQ(AsPairs(ReadAntennaPairsString("( 1 , 2 )(-3,4)")), (PairList{{1, 2}, {-3, 4}}));
    EXPECT_EQ(AsPairs(ReadAntennaPairsString("(1,2,9)")), (PairList{{1, 2}}));
    EXPECT_TRUE(ReadAntennaPairsString("").empty());
    EXPECT_TRUE(ReadAntennaPairsString("  ").empty());
    // A pair with one number, with an empty second number, with a non-number, or with a value
    // beyond int range must throw.
    for (const char* bad : {"(1)", "(1,)", "(a,2)", "(1,99999999999)"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ReadAntennaPairsString(bad), boost::bad_lexical_cast);
    }
}

TEST(PhasorTextFrame, FieldsArePaddedTo25AndLinesFollowThePairs)
{
    TestSupport::TempDir dir;
    PhasorTextWriter writer;
    writer.OpenFile(dir.file("f"));
    // Each WritePhasors call writes one line, with each phasor printed as (re,im) to five
    // decimals. Each field is padded to at least 25 characters, and fields are separated by one
    // space: "(1.00000,2.00000)" has 17 characters plus 8 padding spaces. A longer field, as on
    // the last line, is not cut.
    writer.WritePhasors({cd(0.01234, -1.5), cd(1, 2), cd(-3, 0)});
    writer.WritePhasors({cd(0, 0), cd(0, 0), cd(0, 0)});
    // An empty call still writes an empty line, so line count stays equal to the number of pairs.
    writer.WritePhasors({});
    writer.WritePhasors({cd(123456, 654321), cd(1, 1)});
    writer.CloseFile();
    const std::string text = TestSupport::ReadFile(dir.file("f.txt"));
    const std::string want =
        "(0.01234,-1.50000)        (1.00000,2.00000)         (-3.00000,0.00000)       \n"
        "(0.00000,0.00000)         (0.00000,0.00000)         (0.00000,0.00000)        \n"
        "\n"
        "(123456.00000,654321.00000) (1.00000,1.00000)        \n";
    EXPECT_EQ(text, want);
}

TEST(PhasorTextFrame, ReaderTakesTokensWhereverLinesEnd)
{
    TestSupport::TempDir dir;
    // The reader treats the file as a stream of tokens. Phasors are taken across line breaks and
    // leading spaces, and text after the last phasor requested is not touched.
    TestSupport::WriteFile(dir.file("a.txt"), "(1.5,-2) (0,1)\n(3,4)\n  (5,6) extra");
    PhasorTextReader reader;
    reader.OpenFile(dir.file("a"));
    // Asking for zero phasors returns an empty vector without consuming anything.
    EXPECT_EQ(reader.ReadPhasors(0), std::vector<cd>{});
    EXPECT_EQ(reader.ReadPhasors(3), (std::vector<cd>{cd(1.5, -2), cd(0, 1), cd(3, 4)}));
    EXPECT_EQ(reader.ReadPhasors(1), std::vector<cd>{cd(5, 6)});
    // Only the "extra" token is left, and it is not a phasor, so the next read fails as a parse
    // error.
    EXPECT_EQ(ErrorOf([&] { reader.ReadPhasors(1); }), "Failed to parse phasor file");
    reader.CloseFile();

    struct Case {
        const char* text;
        const char* want;
    };
    // A space after the comma, a missing parenthesis, a third part, or an empty file are format
    // errors. A non-numeric part shows up as the conversion's own message, which is why the check
    // looks for a substring.
    for (const Case& c : {Case{"(1.5, -2)", "Failed to parse phasor file"}, Case{"(1,2", "Failed to parse phasor file"},
                          Case{"1,2)", "Failed to parse phasor file"}, Case{"(1,2,3)", "Failed to parse phasor file"},
                          Case{"", "Failed to parse phasor file"}, Case{"(x,2)", "bad lexical cast"}}) {
        SCOPED_TRACE(c.text);
        TestSupport::WriteFile(dir.file("b.txt"), c.text);
        PhasorTextReader bad;
        bad.OpenFile(dir.file("b"));
        EXPECT_NE(ErrorOf([&] { bad.ReadPhasors(1); }).find(c.want), std::string::npos);
    }

    PhasorTextReader twice;
    twice.OpenFile(dir.file("a"));
    // Opening a reader that already has a file open is refused with the same message as a missing
    // file.
    EXPECT_EQ(ErrorOf([&] { twice.OpenFile(dir.file("a")); }), "Failed to open phasor file");
    PhasorTextReader missing;
    EXPECT_EQ(ErrorOf([&] { missing.OpenFile(dir.file("none")); }), "Failed to open phasor file");
}

TEST(PhasorMatFrame, WrittenFrameHoldsEveryVariableAndReadsBackExactly)
{
    TestSupport::TempDir dir;
    // The extra 0.125 Hz would be lost to the info file's three decimals, but it must survive in
    // the MAT frame.
    const std::vector<double> freqs{6.0e9 + 0.125, 6.5e9, 7.0e9};
    // The frequencies, pairs and device name are given once. Each OpenFile/CloseFile cycle then
    // produces one frame file holding them together with the phasors.
    PhasorMatWriter writer(freqs, {{1, 2}, {3, 4}}, "kHome");
    const std::vector<cd> first{cd(0.1, -0.2), cd(1e-9, 3), cd(-7, 1.0 / 3)};
    const std::vector<cd> second{cd(5, 6), cd(0, 0), cd(-1, -1)};
    writer.OpenFile(dir.file("Phasors_0"));
    writer.WritePhasors(first);
    writer.WritePhasors(second);
    writer.CloseFile();

    MatFileHandler handler;
    handler.Load(dir.file("Phasors_0.mat"));
    DynamicObjContainer& c = handler.container;
    const XMat<double>& f = c.GetObj<XMat<double>>("Freqs");
    ASSERT_EQ(f.rows(), 1);
    ASSERT_EQ(f.cols(), 3);
    EXPECT_EQ(f.data()[0], freqs[0]) << "full precision, unlike the info file";
    const XMat<double>& pairs = c.GetObj<XMat<double>>("TxRxPairs");
    ASSERT_EQ(pairs.rows(), 2);
    // TxRxPairs is a 2x2 matrix stored column-major: the tx values 1 and 3 come first, then the rx
    // values 2 and 4.
    EXPECT_EQ(std::vector<double>(pairs.data(), pairs.data() + 4), (std::vector<double>{1, 3, 2, 4}));
    EXPECT_EQ(c.GetObj<std::string>("Device"), "kHome");
    EXPECT_EQ(c.GetObj<std::string>("PairsFormat"), "Antennas");
    EXPECT_EQ(c.GetObj<std::string>("ProcessingStage"), "Div");
    // The time stamp changes on every run, so only its length and its 'T' and 'Z' markers are
    // checked.
    const std::string stamp = c.GetObj<std::string>("timestamp_now");
    EXPECT_EQ(stamp.size(), 20u);
    EXPECT_EQ(stamp[10], 'T');
    EXPECT_EQ(stamp.back(), 'Z');

    PhasorMatReader reader;
    reader.OpenFile(dir.file("Phasors_0"));
    // ReadPhasors(n) returns the first n frequencies of the next pair. Reading fewer than were
    // written is allowed. Reading past the last pair, or more frequencies than the frame holds, is
    // refused.
    EXPECT_EQ(reader.ReadPhasors(3), first);
    EXPECT_EQ(reader.ReadPhasors(2), (std::vector<cd>{second[0], second[1]}));
    EXPECT_EQ(ErrorOf([&] { reader.ReadPhasors(3); }),
              "Phasor file holds fewer pairs or frequencies than the recording");
    reader.CloseFile();
    PhasorMatReader wide;
    wide.OpenFile(dir.file("Phasors_0"));
    EXPECT_EQ(ErrorOf([&] { wide.ReadPhasors(4); }), "Phasor file holds fewer pairs or frequencies than the recording");
}

TEST(PhasorMatFrame, OnePairOfOneFrequencyReadsBack)
{
    TestSupport::TempDir dir;
    PhasorMatWriter writer({6.3e9}, {{5, 6}}, "d");
    writer.OpenFile(dir.file("one"));
    writer.WritePhasors({cd(2.5, -0.5)});
    writer.CloseFile();
    PhasorMatReader reader;
    reader.OpenFile(dir.file("one"));
    EXPECT_EQ(reader.ReadPhasors(1), std::vector<cd>{cd(2.5, -0.5)});
}

TEST(PhasorMatFrame, MissingFileAndUnwritableFolder)
{
    TestSupport::TempDir dir;
    PhasorMatReader reader;
    EXPECT_EQ(ErrorOf([&] { reader.OpenFile(dir.file("none")); }), "Can't open mat file " + dir.file("none.mat"));
    PhasorMatWriter writer({1}, {{1, 2}}, "d");
    // For a folder that does not exist, OpenFile and WritePhasors must not throw. The failure must
    // appear only at CloseFile.
    writer.OpenFile(dir.file("no/such/folder/f"));
    writer.WritePhasors({cd(1, 1)});
    EXPECT_THROW(writer.CloseFile(), MatlabError);
}

// Each part reads as the lexical conversion reads it, bit for bit, and is
// refused where it refuses: the forms the writer makes and every other form.
TEST(PhasorTextFrame, PartsReadAsTheLexicalConversionReadsThem)
{
    // The fixed parts cover signs, exponents, partial forms, special values, a hex form, malformed
    // numbers, and exponents out of double range.
    std::vector<std::string> parts{"1.5",    "-0.00000", "+1.5",  "1e3",   "1.",  ".5",     "inf",   "-nan",
                                   "1e400",  "0x10",     "--1",   "1.2.3", "-",   "1e",     "0012.50", "-.5",
                                   "1e-400", "12345678901234567890.12345", "-9.99999", "7", "+-1", "NAN"};
    // A fixed seed makes runs repeatable, and the seed is printed in the trace so a failure can be
    // reproduced.
    const std::uint32_t seed = 58;
    std::mt19937_64 random(seed);
    for (int k = 0; k < 2000; ++k) {
        double value;
        const std::uint64_t bits = random();
        std::memcpy(&value, &bits, sizeof value);
        char text[64];
        // Odd k prints with %.5f, which is the writer's form, and even k uses %.17g. When k % 4 <
        // 2, the random bits themselves are the double, so NaN, infinity or huge values occur.
        // Otherwise the value lies between -100000 and about 185714.
        std::snprintf(text, sizeof text, k % 2 ? "%.5f" : "%.17g", k % 4 < 2 ? value : (bits % 2000000) / 7.0 - 1e5);
        parts.push_back(text);
    }
    TestSupport::TempDir dir;
    std::string accepted;
    std::vector<double> want;
    std::vector<std::string> wantParts;
    for (const std::string& part : parts) {
        // boost::lexical_cast itself sorts each part. Accepted parts go into one file as
        // "(part,part)" lines. Each refused part is checked alone in a one-pair file, and reading
        // it must throw the same exception.
        try {
            want.push_back(boost::lexical_cast<double>(part));
            wantParts.push_back(part);
            accepted += "(" + part + "," + part + ")\n";
            continue;
        } catch (const boost::bad_lexical_cast&) {
        }
        SCOPED_TRACE(part);
        TestSupport::WriteFile(dir.file("refused.txt"), "(" + part + "," + part + ")");
        PhasorTextReader reader;
        reader.OpenFile(dir.file("refused"));
        EXPECT_THROW(reader.ReadPhasors(1), boost::bad_lexical_cast);
    }
    TestSupport::WriteFile(dir.file("accepted.txt"), accepted);
    PhasorTextReader reader;
    reader.OpenFile(dir.file("accepted"));
    const std::vector<cd> got = reader.ReadPhasors(want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE(wantParts[k] + ", seed " + std::to_string(seed));
        const double read[2] = {got[k].real(), got[k].imag()};
        // The comparison is bitwise so that NaN bits and the sign of zero must match too. A plain
        // == would fail on every NaN and would not tell -0 from 0.
        EXPECT_EQ(std::memcmp(&read[0], &want[k], sizeof(double)), 0) << read[0];
        EXPECT_EQ(std::memcmp(&read[1], &want[k], sizeof(double)), 0) << read[1];
    }
}
