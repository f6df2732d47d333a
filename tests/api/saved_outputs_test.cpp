// Slices and wall images written as MAT files when debug output is on.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Core/Algo/Source/MatFileHandler.h"
#include "session/support/ApiFixture.h"
#include "support/TempDir.h"

using namespace SessionTest;

namespace {

// Debug output needs developer mode.
std::string SavingIni(const std::string& folderPrefix)
{
    // Developer mode must be unlocked with its password before debug saving is honoured. The
    // folder prefix is put in front of each file name as it stands, so a prefix ending in "/"
    // names a directory, and one ending in "kk_" also starts every file name with kk_.
    return "[DevMode]\npassword=senvaro-developer\n[DebugOutput]\nSaveOutput=1\nSaveOutputFolder=" + folderPrefix +
           "\n";
}

// Loads the whole MAT file, then copies the named variable into a double matrix, whatever type it
// was written with; this is why the checks compare against 3.0 and 255.0.
Xalgo::XMat<double> Load(const std::string& path, const char* variable)
{
    Xalgo::MatFileHandler file;
    file.Load(path);
    Xalgo::XMat<double> matrix;
    file.container.GetObjValue(variable, matrix);
    return matrix;
}

// Files are numbered for the life of the process: the number is not checked.
void ExpectRefusedForAMissingFolder(SENVARO_RESULT result, const std::string& numberedFile)
{
    EXPECT_EQ(result, SENVARO_RESULT_FAILURE);
    const std::string said = Senvaro_GetErrorString();
    // The refusal text is the file prefix and name, an underscore, the process-wide file number,
    // ".mat!" and the system's reason. Head and tail are compared separately, so the number
    // between them can be anything.
    const std::string head = "MatContainer - Could not write to file " + numberedFile + "_";
    const std::string tail = ".mat! (No such file or directory)";
    EXPECT_EQ(said.substr(0, head.size()), head) << said;
    // Requires the text to be at least as long as head and tail together, so the two checks cannot
    // pass on overlapping pieces of a short text.
    EXPECT_GE(said.size(), head.size() + tail.size()) << said;
    // std::min keeps substr in range when the text is shorter than the tail, so a short text fails
    // the comparison instead of throwing std::out_of_range.
    EXPECT_EQ(said.substr(said.size() - std::min(said.size(), tail.size())), tail) << said;
}

}  // namespace

TEST(ApiSavedOutputs, SlicesAreNumberedFiles)
{
    TestSupport::TempDir out;
    ApiFixture api(SavingIni(out.str() + "/"));
    StartScanning(SENVARO_PROFILE_IMAGING);
    int32_t* values = nullptr;
    int32_t size1 = 0, size2 = 0;
    double depth = 0, power = 0;
    // Each getter call writes one file, numbered in call order: this first call gives _0 and the
    // second gives _1.
    ASSERT_OK(Senvaro_GetRawImageSlice(&values, &size1, &size2, &depth, &power));
    ASSERT_OK(Senvaro_GetRawImageSlice(&values, &size1, &size2, &depth, &power));
    // Two rows of three: (1 2 3; 4 5 6).
    const Xalgo::XMat<double> first = Load(out.file("RawImageSlice_0.mat"), "RawImageSlice");
    ASSERT_EQ(first.rows(), 2);
    ASSERT_EQ(first.cols(), 3);
    // Entries (0,2) and (1,0) hold different values (3 and 4), so together with the 2 by 3 shape
    // they show that rows and columns were kept in their places.
    EXPECT_EQ(first(0, 2), 3.0);
    EXPECT_EQ(first(1, 0), 4.0);
    EXPECT_TRUE(std::filesystem::exists(out.file("RawImageSlice_1.mat")));
}

// A debug file that cannot be written fails the call that wrote it, naming
// the file and why: the profile's file at SetProfile, a slice at its getter.
TEST(ApiSavedOutputs, AFileThatCannotBeSavedNamesTheFileAndTheReason)
{
    TestSupport::TempDir out;
    // The prefix points into a "later" folder that does not exist yet, so the first write fails
    // with "No such file or directory".
    const std::string prefix = out.file("later") + "/";
    auto expectRefused = [&](SENVARO_RESULT result, const std::string& file) {
        ExpectRefusedForAMissingFolder(result, prefix + file);
    };
    ApiFixture api(SavingIni(prefix));
    ASSERT_OK(Senvaro_ConnectAny());
    // SetProfile itself writes a debug file named "profile", and the failed write fails the whole
    // call.
    expectRefused(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING), "profile");

    // With the folder created, the same SetProfile succeeds. The folder is removed again after one
    // trigger, so only the slice getter's write meets a missing folder.
    std::filesystem::create_directory(out.file("later"));
    ASSERT_OK(Senvaro_SetProfile(SENVARO_PROFILE_IMAGING));
    ASSERT_OK(Senvaro_Start());
    ASSERT_OK(Senvaro_Trigger());
    std::filesystem::remove_all(out.file("later"));
    int32_t* values = nullptr;
    int32_t size1 = 0, size2 = 0;
    double depth = 0, power = 0;
    expectRefused(Senvaro_GetRawImageSlice(&values, &size1, &size2, &depth, &power), "RawImageSlice");
}

TEST(ApiSavedOutputs, WallImagesAreNumberedFiles)
{
    TestSupport::TempDir out;
    ApiFixture api(SavingIni(out.str() + "/kk_"));
    StartScanning(SENVARO_PROFILE_KNOCK_KNOCK);
    StandInKnockKnock& algorithm = *api.standIns.knockKnocks->back();
    int32_t* image = nullptr;
    int32_t sizeX = 0, sizeY = 0;
    // No image: no file.
    ASSERT_OK(Senvaro_GetRawKnockKnockImage(&image, &sizeX, &sizeY, nullptr, nullptr, nullptr, nullptr, nullptr, false));
    EXPECT_FALSE(std::filesystem::exists(out.file("kk_RawKnockKnockImage_0.mat")));

    // A three-channel image that is all zero except for one blue channel value of 1.0, with axes
    // of two points each.
    algorithm.snapshot = [](Korvat::KnockKnockSnapshot& snapshot) {
        snapshot.rgb = Korvat::Matrix3D<float>(2, 3, 3);
        snapshot.rgb(1, 0, 2) = 1.0f;  // blue at x 1, y 0: the last row's second pixel
        snapshot.xAxis = snapshot.yAxis = {0.0, 1.0};
        return true;
    };
    // Two calls with an image give two files, numbered _0 and _1; the call above, made without an
    // image, took no number.
    ASSERT_OK(Senvaro_GetRawKnockKnockImage(&image, &sizeX, &sizeY, nullptr, nullptr, nullptr, nullptr, nullptr, false));
    ASSERT_OK(Senvaro_GetRawKnockKnockImage(&image, &sizeX, &sizeY, nullptr, nullptr, nullptr, nullptr, nullptr, false));
    const Xalgo::XMat<double> saved = Load(out.file("kk_RawKnockKnockImage_0.mat"), "RawKnockKnockImage");
    ASSERT_EQ(saved.rows(), 2);
    ASSERT_EQ(saved.cols(), 3);
    // Column k holds pixel row k: the last y row is row 2.
    EXPECT_EQ(saved(1, 2), 255.0);
    // A sum of 255 shows that the one set channel was saved as 255 and every other entry as zero.
    EXPECT_EQ(saved.sum(), 255.0);
    EXPECT_TRUE(std::filesystem::exists(out.file("kk_RawKnockKnockImage_1.mat")));
}

TEST(ApiSavedOutputs, AWallImageThatCannotBeSavedNamesTheFileAndTheReason)
{
    TestSupport::TempDir out;
    // The folder exists while scanning starts, so the profile's own debug file is written. It is
    // removed before the first image is requested, so only the wall image's write fails.
    ApiFixture api(SavingIni(out.file("later") + "/kk_"));
    std::filesystem::create_directory(out.file("later"));
    StartScanning(SENVARO_PROFILE_KNOCK_KNOCK);
    std::filesystem::remove_all(out.file("later"));
    api.standIns.knockKnocks->back()->snapshot = [](Korvat::KnockKnockSnapshot& snapshot) {
        snapshot.rgb = Korvat::Matrix3D<float>(2, 3, 3);
        snapshot.xAxis = snapshot.yAxis = {0.0, 1.0};
        return true;
    };
    int32_t* image = nullptr;
    int32_t sizeX = 0, sizeY = 0;
    // The name in the refusal carries the kk_ prefix followed by the image's variable name.
    ExpectRefusedForAMissingFolder(
        Senvaro_GetRawKnockKnockImage(&image, &sizeX, &sizeY, nullptr, nullptr, nullptr, nullptr, nullptr, false),
        out.file("later") + "/kk_RawKnockKnockImage");
}
