/*
 * Forms one image record from the buffer's newest slot tagged Measurement, using the engine chosen
 * by Cfg.ImagingEngine. DAS (1) gives one image per group, tagged with the group's tag. Radar (3)
 * gives a single image tagged Radar in axis type 2, and engine 0 gives an empty image list. The
 * engine's updated generated data is assigned back to the caller's record, which is also returned;
 * any other engine value throws.
 */
#include "Algorithms/Online/Driver.h"
#include "Algorithms/Online/Driver/Values.h"
#include "Algorithms/Online/ImagingModel.h"
#include "Algorithms/Runtime/Construction.h"
#include "Algorithms/Runtime/MatlabError.h"

std::tuple<struct_data, struct_GeneratedData&> runImagingCombiner(const XMat<struct_avgMeasurements>& Measurements,
                                                                  const struct_Cfg& Cfg,
                                                                  struct_GeneratedData& GeneratedData,
                                                                  const struct_C& C, double)
{
    // Cleared lists: the newest slot whose stored tag is exactly "Measurement".
    const double i = DriverValues::scalarOf(findMeasurementWithTag(Measurements, BufferTag::kMeasurement, XMat<double>(), "last",
                                                        struct_indices_list_struct(EmptyMatrix())));
    struct_data img{EmptyMatrix()};
    img.convertState = XMat<double>();
    img.axis_type = Cfg.Arena.axis_type;

    if (Cfg.ImagingEngine == 1) {
        auto [images, quality, xi, yi, zi, groups, unused, gd] =
            Model_AlgDAS(Measurements, XMat<double>(i), Cfg, GeneratedData, C, 0, "");
        (void)unused;
        img.xi_grid = std::move(xi);
        img.yi_grid = std::move(yi);
        img.zi_grid = std::move(zi);
        GeneratedData = &gd;
        // count is taken before images is moved. The tag loop reads groups(k) for k = 1 to count,
        // so groups needs at least as many entries as there are images.
        const std::uint64_t count = images.size();
        img.images = std::move(images);
        img.images_quality = std::move(quality);
        // Any non-empty SAR summation angle matrix switches the default scaling to x1 MMSE.
        if (Cfg.DAS.SarSummationAngleDeg.rows() > 0 && Cfg.DAS.SarSummationAngleDeg.cols() > 0)
            img.img_cfg.default_scaling_method = "x1 MMSE";
        for (std::uint64_t k = 1; k <= count; ++k) {
            const std::string tag = groups(k).Tag;
            img.image_tags(k) = tag;
        }
        img.groups = std::move(groups);
        img.axis_type = Cfg.Arena.axis_type;
    } else if (Cfg.ImagingEngine == 3) {
        auto [image, quality, xi, yi, zi, unused, gd] =
            ImagingCombiner_Radar(Measurements, XMat<double>(i), Cfg, GeneratedData, C);
        (void)unused;
        img.xi_grid = std::move(xi);
        img.yi_grid = std::move(yi);
        img.zi_grid = std::move(zi);
        GeneratedData = &gd;
        img.images(1) = std::move(image);
        img.images_quality(1) = std::move(quality);
        img.image_tags = {"Radar"};
        img.groups = CellArray<struct_groups>();
        // The radar image always uses axis type 2, whatever the arena's configured type.
        img.axis_type = 2;
    } else if (Cfg.ImagingEngine == 0) {
        img.axis_type = 0;
        img.images = CellArray<cube3d<std::complex<double>>>();
    } else {
        throw MatlabError("Unknown Cfg.ImagingEngine.");
    }

    // Axis names are filled only for an imaging engine; engine 0 leaves them empty.
    if (Cfg.ImagingEngine > 0)
        img.axis_names = getAxisName(img.axis_type, Cfg);
    return {img, GeneratedData};
}
