/*
 * Checks MatFileHandler against MAT files written by other programs, and checks that scipy can
 * read the files it saves. Fixture files are loaded and dumped with TreeDump, and the dumps are
 * compared with stored text. A damaged file must fail as a whole. A saved tree is read back by a
 * Python script, and its normalized printout is compared line by line. The helpers find the
 * fixture directory, read a file into a string, and run a shell command while capturing its output
 * and exit status.
 */
#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Algorithms/Runtime/MatFileHandler.h"
#include "support/TempDir.h"
#include "valuetree/TreeDump.h"
#include "valuetree/ValueTreeTestData.h"

using namespace ValueTreeTest;
using C = std::complex<double>;

// Files of independent writers (Octave -v6 and compressed -v7, scipy's savemat;
// made by make_fixtures.sh) read as their golden dumps say. UPDATE_GOLDEN=1
// rewrites the dumps.

namespace {
std::string dataDir()
{
    // The source root comes from the environment; without it, paths are relative to the current
    // directory.
    const char* root = std::getenv("SENVARO_TEST_SOURCE_DIR");
    return std::string(root ? root : ".") + "/tests/valuetree/data/";
}

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    // A file that cannot be opened yields empty text, so an absent golden file fails the
    // comparison instead of stopping the test.
    s << in.rdbuf();
    return s.str();
}

// Runs a command and returns what it printed; empty when it could not run.
std::string run(const std::string& command, int& status)
{
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        status = -1;
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    // pclose gives the command's wait status, which is nonzero when the command fails; -1 above
    // means popen itself failed.
    status = pclose(p);
    return out;
}
} // namespace

TEST(MatInterop, FilesOfOtherWritersReadAsTheirGoldenDumps)
{
    for (const char* fixture : {"octave_v6", "octave_v7", "scipy"}) {
        SCOPED_TRACE(fixture);
        MatFileHandler h;
        h.Load(dataDir() + fixture + ".mat");
        const std::string got = dump(h.container);
        const std::string golden = dataDir() + fixture + ".txt";
        // With UPDATE_GOLDEN set, the dump overwrites the golden file and no comparison is made.
        if (std::getenv("UPDATE_GOLDEN")) {
            std::ofstream(golden) << got;
            continue;
        }
        EXPECT_EQ(got, readText(golden));
    }
}

TEST(MatInterop, DamagedFileIsReportedNotShortened)
{
    // Octave wrote the element before "m" with a wrong length; matio stops there
    // as it would at the end of the file.
    const std::string path = dataDir() + "err_octave_v6_truncated.mat";
    MatFileHandler h;
    // The whole Load must throw, with the path in the error text.
    expectError([&] { h.Load(path); }, "DynamicObjContainer: Could not read every variable of mat file " + path);
}

TEST(MatInterop, ScipyReadsWhatWeWrite)
{
    // Debian's interpreter: python3-scipy is installed for it.
    int status = 0;
    // This probe must import scipy successfully or the test is skipped.
    run("/usr/bin/python3 -c 'import scipy.io' 2>/dev/null", status);
    if (status != 0)
        GTEST_SKIP() << "python3-scipy is not installed";

    TestSupport::TempDir dir;
    MatFileHandler h;
    // The tree covers a struct with scalar, text, bool, empty and nested struct fields, a complex
    // matrix, a cell of cells, a uint8 cube, a cell holding a struct and a 1x2 struct array.
    DynamicObjContainer& cfg = h.container.AddEmptyObj<DynamicObjContainer>("cfg");
    cfg.AddObjValue("gain", 2.5);
    cfg.AddObjValue("name", "radar");
    cfg.AddObjValue("on", true);
    cfg.AddObjValue("none", XMat<double>());
    cfg.AddEmptyObj<DynamicObjContainer>("inner").AddObjValue("u", 4.0);
    h.container.AddObjValue("z", mat<C>(2, 2, {C(1, 5), C(2, 6), C(3, 7), C(4, 8)}));
    h.container.AddObjValue("names", CellArray<CellArray<std::string>>{CellArray<std::string>{"a", "b"}});
    h.container.AddObjValue("mask", cube3d<unsigned char>(2, 1, 2, 1));
    DynamicObjContainer& cells = h.container.AddEmptyObj<DynamicObjContainer>("cells");
    cells.mode = DynamicObjContainer::kCellMode;
    cells.rows = 1;
    cells.cols = 1;
    cells.AddEmptyObj<DynamicObjContainer>().AddObjValue("w", 3.0);
    XMat<DynamicObjContainer>& arr = h.container.AddEmptyObj<XMat<DynamicObjContainer>>("arr");
    arr.resize(1, 2);
    arr(0, 0).AddObjValue("v", 1.0);
    arr(0, 1).AddObjValue("v", 2.0);
    const std::string path = dir.file("ours.mat");
    h.Save(path);

    // The script prints each variable in name order. Arrays are flattened column-major to match
    // the stored layout. A struct shows only its first element's fields, so arr shows v=1.0 but
    // not 2.0.
    const std::string script = R"PY(
import sys
import numpy as np
from scipy.io import loadmat
m = loadmat(sys.argv[1], squeeze_me=False)
def show(v):
    if isinstance(v, np.ndarray) and v.dtype.names:
        return "struct%s{%s}" % (v.shape, ",".join("%s=%s" % (n, show(v[n].flat[0])) for n in sorted(v.dtype.names)))
    if isinstance(v, np.ndarray) and v.dtype == object:
        return "cell%s[%s]" % (v.shape, ",".join(show(x) for x in v.flatten(order="F")))
    if isinstance(v, np.ndarray) and v.dtype.kind == "U":
        return "text%s%r" % (v.shape, "".join(v.flatten(order="F")))
    return "%s%s%s" % (v.dtype, v.shape, v.flatten(order="F").tolist())
for name in sorted(k for k in m if not k.startswith("__")):
    print(name, show(m[name]))
)PY";
    const std::string scriptPath = dir.file("show.py");
    std::ofstream(scriptPath) << script;
    // stderr is merged into the output, so a Python traceback appears in got and in the status
    // failure message.
    const std::string got = run("/usr/bin/python3 " + scriptPath + " " + path + " 2>&1", status);
    EXPECT_EQ(status, 0) << got;
    // A struct, alone or in a cell, is 1 x 1; scipy turns only top-level
    // logicals into bool.
    EXPECT_EQ(got, "arr struct(1, 2){v=float64(1, 1)[1.0]}\n"
                   "cells cell(1, 1)[struct(1, 1){w=float64(1, 1)[3.0]}]\n"
                   "cfg struct(1, 1){gain=float64(1, 1)[2.5],inner=struct(1, 1){u=float64(1, 1)[4.0]},name=text(1,)'radar',"
                   "none=float64(0, 0)[],on=uint8(1, 1)[1]}\n"
                   "mask uint8(2, 1, 2)[1, 1, 1, 1]\n"
                   "names cell(1, 1)[cell(1, 2)[text(1,)'a',text(1,)'b']]\n"
                   "z complex128(2, 2)[(1+5j), (2+6j), (3+7j), (4+8j)]\n");
}
