// A capturing host for the raster writer's tests: bytes go to a string,
// the cursor move is sent as an absolute PCL move in device pixels, pool
// memory comes from malloc (or fails on request).
#pragma once

#include <cstdlib>
#include <string>

#include "pcl/raster.h"

namespace rastertest {

struct Host {
  std::string out;
  int allocs = 0;
  int frees = 0;
  int colours = 0;
  DWORD lastColour = 0;
  bool failAlloc = false;
  int writesLeft = -1;  // >= 0: writes after this many fail
  pcl::RasterState state{};

  static int Write(void *pdev, DWORD channel, const void *data, DWORD length) {
    Host *h = static_cast<Host *>(pdev);
    if (channel != 2) return 0;  // the PCL channel only
    if (h->writesLeft == 0) return 0;
    if (h->writesLeft > 0) --h->writesLeft;
    h->out.append(static_cast<const char *>(data), length);
    return 1;
  }
  static void Move(void *pdev, LONG x, LONG y) {
    Host *h = static_cast<Host *>(pdev);
    if (h->writesLeft == 0) return;
    h->out += "\x1b*p" + std::to_string(x) + "x" + std::to_string(y) + "Y";
  }
  static void Colour(void *pdev, DWORD colour) {
    Host *h = static_cast<Host *>(pdev);
    ++h->colours;
    h->lastColour = colour;
  }
  static void *Alloc(void *pdev, size_t bytes) {
    Host *h = static_cast<Host *>(pdev);
    if (h->failAlloc) return nullptr;
    ++h->allocs;
    return std::malloc(bytes);
  }
  static void Free(void *pdev, void *p) {
    ++static_cast<Host *>(pdev)->frees;
    std::free(p);
  }

  static const pcl::RasterHostOps *Ops() {
    static const pcl::RasterHostOps ops = {Write, Move, Colour, Alloc, Free};
    return &ops;
  }

  explicit Host(LONG compression, DWORD modelFlags = pcl::MODELFLAG_END_RASTER_C) {
    pcl::InitRaster(&state, Ops(), this, compression, modelFlags);
  }
};

// ESC followed by `s`.
inline std::string Esc(const std::string &s) { return "\x1b" + s; }

// What a page sends before its raster: the unit of measure and the
// raster resolution at the device resolution.
inline std::string Prologue(int dpi) {
  return Esc("&u" + std::to_string(dpi) + "D") + Esc("*t" + std::to_string(dpi) + "R");
}

}  // namespace rastertest
