// Where a raster page's bands become PCL raster graphics.  The band flow
// (flow.cpp) calls SendBandRaster for the rows of each band that the
// model's bitmap hook does not take.
#include "bitblt.h"
#include "core.h"

namespace pcl {

// Sends `rows` rows of the band bitmap `band`, whose first row is page row
// `bandTop`, as PCL raster in the direct stream.  FALSE stops the page.
BOOL SendBandRaster(PDEV *pdev, SURFOBJ *band, LONG bandTop, LONG rows) {
    return SendBand(pdev, band, bandTop, rows);
}

}  // namespace pcl
