// Where a raster page's bands become PCL raster graphics.  The band flow
// (flow.cpp) calls SendBandRaster for the rows of each band that the
// model's bitmap hook does not take.
#include "core.h"

namespace pcl {

// Sends `rows` rows of the band bitmap `band`, whose first row is page row
// `bandTop`, as PCL raster in the direct stream.  FALSE stops the page.
//
// The raster writer (pclcore/raster) plugs in here; until it does, a band
// sends no raster (which is exactly what it sends for an all-white band).
BOOL SendBandRaster(PDEV *, SURFOBJ *, LONG, LONG) { return TRUE; }

}  // namespace pcl
