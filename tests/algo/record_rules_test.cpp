/*
 * Checks the rules the records follow when converted from and to DynamicObjContainer trees. Lists
 * of records take their length from the tree, cell lists of matrices or cubes do not shrink, and
 * absent branches leave fields alone. A field of the wrong kind throws the engine's type error
 * after earlier fields are already set. Also covered are matrices of records and loading a MAT
 * file's top-level variables. Each test builds its tree by hand with the helpers below, converts
 * it, and checks the record's fields, often fields that were set beforehand to show what
 * conversion kept.
 */
#include "Core/Algo/Source/MatFileHandler.h"
#include "Core/Algo/Source/Records.h"

#include "support/TempDir.h"
#include "test_util.h"

using namespace Xalgo;

namespace {

// Values run in storage (column) order from the start value: Seq(2, 2) is [1 3; 2 4] and Seq(1, 2,
// 100) is [100 101].
XMatD Seq(std::uint64_t rows, std::uint64_t cols, double from = 1)
{
    XMatD m(rows, cols);
    for (Eigen::Index k = 0; k < m.size(); ++k)
        m(k) = from + static_cast<double>(k);
    return m;
}

struct_Cup1 Layer(const std::string& type)
{
    struct_Cup1 cup;
    cup.type = type;
    cup.EpsR = 4;
    return cup;
}

// Array mode marks the child as a cell array, which the list readers here expect; a plain child is
// read as a single structure.
DynamicObjContainer& ArrayChild(DynamicObjContainer& parent, const std::string& name)
{
    DynamicObjContainer& child = parent.AddEmptyObj(name);
    child.mode = DynamicObjContainer::ArrayMode;
    return child;
}

}  // namespace

TEST(RecordRules, ListOfRecordsTakesTheChildsItemCount)
{
    struct_Cfg cfg;
    // Five layers to start with, so a result of three shows the list was cut to the tree's length.
    cfg.Layers.assign(5, Layer("old"));
    DynamicObjContainer tree;
    DynamicObjContainer& layers = ArrayChild(tree, "Layers");
    // The item slots are sized first; AddEmptyObj(i) then fills slot i.
    layers.items.resize(3);
    for (std::size_t i = 0; i < 3; ++i)
        Layer("sphere").AsStructBase().ConvToDynamic(layers.AddEmptyObj(i));
    cfg.ConvFromDynamic(tree);
    // The list takes the child's item count, three, and drops the two extra old layers.
    ASSERT_EQ(cfg.Layers.size(), 3u);
    EXPECT_EQ(cfg.Layers[2].type, "sphere");

    // One structure instead of a cell array: no items, no layers.
    DynamicObjContainer single;
    // A plain child has no items, so the list is emptied rather than refused.
    single.AddEmptyObj("Layers").AddObjValue("type", std::string("plane"));
    cfg.ConvFromDynamic(single);
    EXPECT_TRUE(cfg.Layers.empty());

    // A structure array is not a cell array.
    DynamicObjContainer structArray;
    // A matrix of containers is a structure array; reading it into a list of records throws the
    // type error.
    structArray.AddObjValue("Layers", XMat<DynamicObjContainer>(1, 2));
    EXPECT_XALGO_FAILS(cfg.ConvFromDynamic(structArray), "Error! variable type is different than given");
}

TEST(RecordRules, AbsentBranchesKeepTheirValues)
{
    struct_Cfg cfg;
    // These fields have no branch in the tree, so they must survive the read.
    cfg.Calib.fix_delay = 3;
    cfg.Calib.ReduceLeakage.time_window.enable = true;
    cfg.DAS.TargetModel.Type = "Pipe";
    DynamicObjContainer tree;
    tree.AddObjValue("ImagingEngine", 2.0);
    // DAS is present with one field only; TargetModel inside it is absent and keeps "Pipe", so
    // absence is honoured below the top level too.
    tree.AddEmptyObj("DAS").AddObjValue("wiener_factor", 0.5);
    cfg.ConvFromDynamic(tree);
    EXPECT_EQ(cfg.ImagingEngine, 2.0);
    EXPECT_EQ(cfg.DAS.wiener_factor, 0.5);
    EXPECT_EQ(cfg.DAS.TargetModel.Type, "Pipe");
    EXPECT_EQ(cfg.Calib.fix_delay, 3);
    EXPECT_TRUE(cfg.Calib.ReduceLeakage.time_window.enable);

    struct_GeneratedData data;
    // Sw_Ant_mapping is not in the tree, so it keeps its 2x2 value while DASArena is read.
    data.Sw_Ant_mapping = Seq(2, 2);
    DynamicObjContainer onlyArena;
    onlyArena.AddEmptyObj("DASArena").AddObjValue("xi_res", 0.01);
    data.ConvFromDynamic(onlyArena);
    EXPECT_EQ(data.DASArena.xi_res, 0.01);
    EXPECT_TRUE(MatEq(data.Sw_Ant_mapping, Seq(2, 2)));
}

TEST(RecordRules, CellListsOfLeavesOnlyGrow)
{
    struct_Arena arena;
    // Four entries, each [100 101].
    arena.calib_region_inds.assign(4, Seq(1, 2, 100));
    DynamicObjContainer tree;
    DynamicObjContainer& inds = ArrayChild(tree, "calib_region_inds");
    // AddObjValue without a name appends an item to the array-mode child.
    inds.AddObjValue(1.0);
    inds.AddObjValue(2.0);
    arena.ConvFromDynamic(tree);
    // Two items read into a list of four keep its length. Entries 0 and 1 are replaced, entry 1
    // now holding one element, and entries 2 and 3 stay [100 101].
    ASSERT_EQ(arena.calib_region_inds.size(), 4u);
    EXPECT_EQ(arena.calib_region_inds[1].size(), 1);
    EXPECT_TRUE(MatEq(arena.calib_region_inds[3], Seq(1, 2, 100)));

    struct_Grouping grouping;
    DynamicObjContainer groups;
    DynamicObjContainer& list = ArrayChild(groups, "groups");
    list.AddObjValue(5.0);
    // The second item is a two-element matrix where this list expects a scalar.
    list.items.push_back(std::make_shared<TypedDynamicObject<XMatD>>(Seq(1, 2)));
    EXPECT_XALGO_FAILS(grouping.ConvFromDynamic(groups), "Error! variable type is different than given");
    // The list already has two entries when item 1 throws, and item 0 already holds 5.
    ASSERT_EQ(grouping.groups.size(), 2u);
    EXPECT_EQ(grouping.groups[0], 5.0);
}

TEST(RecordRules, KindsAreKeptPerRecord)
{
    DynamicObjContainer tree;
    tree.AddObjValue("DebugMode", 1.0);
    struct_ImgCombiner combiner;
    combiner.ConvFromDynamic(tree);
    // ImgCombiner takes a scalar DebugMode as a one-element matrix.
    EXPECT_EQ(combiner.DebugMode.size(), 1);
    // The tree's converted list ends with one entry, for the one field that was read.
    EXPECT_EQ(tree.converted.size(), 1u);

    DynamicObjContainer matrix;
    matrix.AddObjValue("DebugMode", Seq(1, 2));
    struct_ReflModel refl;
    // ReflModel refuses a 1x2 matrix for its own DebugMode, so the same field name has a different
    // accepted kind in each record.
    EXPECT_XALGO_FAILS(refl.ConvFromDynamic(matrix), "Error! variable type is different than given");

    struct_ClutterModel clutter;
    DynamicObjContainer c;
    c.AddObjValue("Enable", true);
    c.AddEmptyObj("SourceGain").AddObjValue("DiagLoading", 3.0);
    c.AddEmptyObj("EmpiricalClutter").AddObjValue("Database", std::string("db"));
    // SynthArena given as a number is refused. Enable, SourceGain and EmpiricalClutter are set
    // before the throw; ShowSynthCoverageMap is not.
    c.AddObjValue("SynthArena", 1.0);
    c.AddObjValue("ShowSynthCoverageMap", true);
    EXPECT_XALGO_FAILS(clutter.ConvFromDynamic(c), "Error! variable type is different than given");
    EXPECT_TRUE(clutter.Enable);
    EXPECT_EQ(clutter.SourceGain.DiagLoading, 3.0);
    EXPECT_EQ(clutter.EmpiricalClutter.Database, "db");
    EXPECT_FALSE(clutter.ShowSynthCoverageMap);  // after the failure: untouched

    struct_SingleTargetEst single;
    DynamicObjContainer row;
    // TargetTypes does not take a numeric row matrix.
    row.AddObjValue("TargetTypes", Seq(1, 2));
    EXPECT_XALGO_FAILS(single.ConvFromDynamic(row), "Error! variable type is different than given");

    struct_ant_gain_sim_mat sim;
    DynamicObjContainer numeric;
    // valid does not take a double.
    numeric.AddObjValue("valid", 1.0);
    EXPECT_XALGO_FAILS(sim.ConvFromDynamic(numeric), "Error! variable type is different than given");

    struct_sw_routing routing;
    DynamicObjContainer real;
    real.AddObjValue("switches_calib_mat_rx", Seq(2, 2));
    routing.ConvFromDynamic(real);
    // A real matrix is read into the complex field: element (1,1) of Seq(2, 2) is 4 and becomes
    // 4+0i.
    EXPECT_EQ(routing.switches_calib_mat_rx(1, 1), cd(4, 0));
}

TEST(RecordRules, ModelConstants)
{
    struct_C constants;
    // Not in the tree, so it must still be 42 afterwards.
    constants.RCupSize6_egg = 42;
    DynamicObjContainer tree;
    tree.AddObjValue("Vacuum_Velocity", 299792458.0);
    tree.AddObjValue("CCupSize1", 5.0);
    DynamicObjContainer& cup = tree.AddEmptyObj("Cup2");
    // Reads three levels deep, into Cup2.SurfEq.string.
    cup.AddEmptyObj("SurfEq").AddObjValue("string", std::string("(x-(%.8f)).^2"));
    constants.ConvFromDynamic(tree);
    EXPECT_EQ(constants.Vacuum_Velocity, 299792458.0);
    // A scalar read into a matrix field gives a 1x1 matrix.
    EXPECT_TRUE(MatEq(constants.CCupSize1, XMatD(5.0)));
    EXPECT_EQ(constants.Cup2.SurfEq.string, "(x-(%.8f)).^2");
    EXPECT_EQ(constants.RCupSize6_egg, 42);

    DynamicObjContainer bad;
    bad.AddObjValue("Format", 3.0);
    // Cup1 given as a number where a record is expected throws; Format has already been assigned 3
    // by then.
    bad.AddObjValue("Cup1", 1.0);
    EXPECT_XALGO_FAILS(constants.ConvFromDynamic(bad), "Error! variable type is different than given");
    EXPECT_EQ(constants.Format, 3.0);
}

TEST(RecordRules, ListsOfRecordsAndCells)
{
    struct_ants_array array;
    array.sym_groups.resize(2);
    DynamicObjContainer written;
    array.AsStructBase().ConvToDynamic(written);
    // Two default groups are written.
    EXPECT_EQ(written.GetObj("sym_groups").mode, DynamicObjContainer::ArrayMode);  // a cell array, not a struct array

    array.sym_groups.resize(5);
    DynamicObjContainer tree;
    // As with Layers, a list of five records is cut to the tree's three.
    DynamicObjContainer& groups = ArrayChild(tree, "sym_groups");
    groups.items.resize(3);
    for (std::size_t i = 0; i < 3; ++i)
        groups.AddEmptyObj(i).AddObjValue("pairs", Seq(1, 2, static_cast<double>(i)));
    array.ConvFromDynamic(tree);
    ASSERT_EQ(array.sym_groups.size(), 3u);
    EXPECT_EQ(array.sym_groups[2].pairs(0), 2.0);

    // A double in slot 1 where a structure is expected makes the whole read throw.
    groups.items[1] = std::make_shared<TypedDynamicObject<double>>(1.0);
    EXPECT_XALGO_FAILS(array.ConvFromDynamic(tree), "Error! variable type is different than given");

    struct_SimAntsGain gain;
    // A cell list of matrices, like calib_region_inds above: two items leave the length at four
    // and the last entry untouched.
    gain.grid.assign(4, Seq(1, 3, 50));
    DynamicObjContainer grid;
    DynamicObjContainer& cells = ArrayChild(grid, "grid");
    cells.AddObjValue(1.0);
    cells.AddObjValue(2.0);
    gain.ConvFromDynamic(grid);
    ASSERT_EQ(gain.grid.size(), 4u);
    EXPECT_TRUE(MatEq(gain.grid[3], Seq(1, 3, 50)));

    struct_DependencyKey key;
    // The key record writes a singular FreqDecimationParam and GeneratedData a plural
    // FreqDecimationParams. The data record writes its field even at default values.
    key.FreqDecimationParam = {1.0};
    DynamicObjContainer keyTree;
    key.ConvToDynamic(keyTree);
    EXPECT_TRUE(keyTree.HasField("FreqDecimationParam"));
    struct_GeneratedData data;
    DynamicObjContainer dataTree;
    data.ConvToDynamic(dataTree);
    EXPECT_TRUE(dataTree.HasField("FreqDecimationParams"));
}

TEST(RecordRules, ArrayModeContainerRefusesWrites)
{
    // An array-mode container takes no named fields, so writing any record into it throws.
    DynamicObjContainer array;
    array.mode = DynamicObjContainer::ArrayMode;
    struct_Targets targets;
    EXPECT_XALGO_FAILS(targets.ConvToDynamic(array), "This container type does not support this operation");
    struct_AfDb db;
    EXPECT_XALGO_FAILS(db.ConvToDynamic(array), "This container type does not support this operation");
}

TEST(RecordRules, MatrixOfMeasurements)
{
    // A 1x2 matrix of containers is stored as a structure array, each element carrying its own
    // Tag.
    XMat<DynamicObjContainer> stored(1, 2);
    stored(0, 0).AddObjValue("Tag", std::string("Measurement"));
    stored(0, 1).AddObjValue("Tag", std::string("Leakage"));
    DynamicObjContainer tree;
    tree.AddObjValue("Measurements", stored);

    XMat<struct_Measurements> two(1, 2);
    two(0, 0).SourceDir = "kept";
    // The target already has the stored size 1x2, so its records are reused: only Tag is
    // overwritten and SourceDir is kept.
    StructBase::GetStructValue(tree, "Measurements", two);
    EXPECT_EQ(two(0, 0).Tag, "Measurement");
    EXPECT_EQ(two(0, 1).Tag, "Leakage");
    EXPECT_EQ(two(0, 0).SourceDir, "kept");  // same count: the records stay

    XMat<struct_Measurements> one(1, 1);
    one(0, 0).SourceDir = "dropped";
    // A 1x1 target is resized to 1x2 with fresh records, so the old SourceDir is gone.
    StructBase::GetStructValue(tree, "Measurements", one);
    ASSERT_EQ(one.cols(), 2);
    EXPECT_EQ(one(0, 0).SourceDir, "");

    DynamicObjContainer single;
    // A plain child is not a structure array, so reading it into a matrix of records throws.
    single.AddEmptyObj("Measurements");
    EXPECT_XALGO_FAILS(StructBase::GetStructValue(single, "Measurements", two),
                       "Error! variable type is different than given");
    // An absent name neither throws nor changes the target.
    StructBase::GetStructValue(single, "absent", two);
}

TEST(RecordRules, ImagesAndTargets)
{
    struct_TmpSingleTargetEst est;
    DynamicObjContainer tree;
    tree.AddObjValue("Type", std::string("Pipe"));
    tree.AddObjValue("Z", 0.3);
    tree.AddObjValue("Amplitude", 2.0);
    tree.AddObjValue("CoherentFactor", 0.9);
    // The throw comes after Type and Z are set; CoherentFactor is left at 0.0.
    EXPECT_XALGO_FAILS(est.ConvFromDynamic(tree), "Error! variable type is different than given");
    EXPECT_EQ(est.Type, "Pipe");
    EXPECT_EQ(est.Z, 0.3);
    EXPECT_EQ(est.CoherentFactor, 0.0);

    struct_data image;
    // Three cubes whose single element is 7+7i; two stored cubes of 1+0i are read over them.
    image.images.assign(3, CubeC(1, 1, 1, cd(7, 7)));
    DynamicObjContainer imgTree;
    CellArray<CubeC> two(2, CubeC(1, 1, 1, cd(1, 0)));
    imgTree.AddObjValue("images", two);
    image.ConvFromDynamic(imgTree);
    // The cell list keeps its length of three: the first two cubes are replaced and the third
    // keeps 7+7i.
    ASSERT_EQ(image.images.size(), 3u);
    EXPECT_EQ(image.images[2][0], cd(7, 7));
    EXPECT_EQ(image.images[0][0], cd(1, 0));

    struct_data source;
    source.xi_grid = Seq(1, 3);
    source.groups = Seq(1, 1);
    source.images = two;
    source.image_tags = {"a"};
    source.axis_names = {"\\theta", "\\phi"};
    source.axis_type = 2;
    struct_data target;
    target.images.assign(5, CubeC());
    // The move gives target source's lists, so its five images become two. Afterwards source still
    // holds xi_grid and groups, while all its lists are empty.
    target = std::move(source);
    EXPECT_EQ(target.images.size(), 2u);
    EXPECT_EQ(target.axis_names.size(), 2u);
    EXPECT_EQ(target.axis_type, 2);
    EXPECT_TRUE(MatEq(source.xi_grid, Seq(1, 3)));
    EXPECT_TRUE(MatEq(source.groups, Seq(1, 1)));
    EXPECT_TRUE(source.images.empty());
    EXPECT_TRUE(source.images_quality.empty());
    EXPECT_TRUE(source.image_tags.empty());
    EXPECT_TRUE(source.axis_names.empty());
}

TEST(RecordRules, LoadFillsARecordFromTopLevelVariables)
{
    TestSupport::TempDir dir;
    MatFileHandler out;
    // Three top-level variables, one of them not a field of the routing record.
    out.container.AddObjValue("ants_inds", Seq(1, 4));
    out.container.AddObjValue("sw_freqs", Seq(1, 2, 1e9));
    out.container.AddObjValue("unrelated", 1.0);
    out.Save(dir.file("routing.mat"));

    struct_sw_routing routing;
    routing.switches_shorted_used = Seq(1, 1, 9);
    // The path is given without the .mat suffix and still finds the saved file.
    // switches_shorted_used is not in the file and keeps [9].
    load(routing.AsStructBase(), dir.file("routing"));
    EXPECT_TRUE(MatEq(routing.ants_inds, Seq(1, 4)));
    EXPECT_TRUE(MatEq(routing.switches_shorted_used, Seq(1, 1, 9)));

    struct_sw_routing partial;
    // With names listed, sw_freqs is read from the file while ants_inds is left empty.
    load(partial.AsStructBase(), dir.file("routing.mat"), "sw_freqs", "missing", "ants_inds");
    EXPECT_TRUE(MatEq(partial.sw_freqs, Seq(1, 2, 1e9)));
    EXPECT_EQ(partial.ants_inds.size(), 0);
}
