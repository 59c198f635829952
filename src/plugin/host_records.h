// The host's records as this module reads and writes them.
//
// The host (a 32-bit Windows video editor) reads these by byte offset, so on a
// 32-bit build every offset below is checked at compile time. Builds with
// 64-bit pointers (the native Linux module, the 64-bit Windows test build)
// keep the same order of members with wider pointer slots; only our own
// in-memory host and test programs ever meet those.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/yc_pixel.h"

// Every image the host hands over is YcPixels in rows max_w pixels apart.
extern "C" {

struct FilterDescriptor;

// Per-frame record.
struct FrameProcessInfo {
  int32_t flag;             //  0
  YcPixel* edit;            //  4  receives the result
  YcPixel* temp;            //  8  same geometry, free for the filter
  int32_t w;                // 12
  int32_t h;                // 16
  int32_t max_w;            // 20  row stride in pixels of every image
  int32_t max_h;            // 24
  int32_t frame;            // 28  current frame number
  int32_t frame_n;          // 32  frames in the clip
  int32_t unused_36[6];     // 36 .. 59
  void* edit_handle;        // 60  opaque, passed back to the fetch service
  int32_t unused_64[10];    // 64 .. 103
};

using HostWindowUpdateFn = int32_t (*)(FilterDescriptor* fp);
using HostIsActiveFn = int32_t (*)(FilterDescriptor* fp);
using HostSetFrameCacheSizeFn = int32_t (*)(FilterDescriptor* fp, int32_t w, int32_t h, int32_t depth, int32_t flag);
using HostFetchFrameFn = YcPixel* (*)(FilterDescriptor* fp, void* edit_handle, int32_t frame);

// The host's service table: a table of function pointers of which the filter
// calls four.
struct HostServices {
  void* unused_0[21];                           //   0 .. 83
  HostWindowUpdateFn window_update;             //  84
  void* unused_88[3];                           //  88 .. 99
  HostIsActiveFn is_active;                     // 100
  void* unused_104[18];                         // 104 .. 175
  HostSetFrameCacheSizeFn set_frame_cache_size; // 176
  HostFetchFrameFn fetch_frame;                 // 180
  void* unused_184[8];
};

using FrameProcFn = int32_t (*)(FilterDescriptor* fp, FrameProcessInfo* fpip);
using FilterCallbackFn = int32_t (*)(FilterDescriptor* fp);
// Window handle, message, first and second message word, edit handle, filter.
using WindowProcFn = int32_t (*)(void* hwnd, uint32_t message, uintptr_t wparam, intptr_t lparam,
                                 void* edit_handle, FilterDescriptor* fp);
using SaveStartFn = int32_t (*)(FilterDescriptor* fp, int32_t first, int32_t last, void* edit_handle);

// The descriptor returned by GetFilterTable. The filter object passed to every
// callback has the same layout with the host's words filled in.
struct FilterDescriptor {
  uint32_t flag;                    //   0
  int32_t window_width;             //   4
  int32_t window_height;            //   8
  const char* name;                 //  12
  int32_t track_count;              //  16
  const char* const* track_labels;  //  20
  const int32_t* track_defaults;    //  24
  const int32_t* track_minima;      //  28
  const int32_t* track_maxima;      //  32
  int32_t check_count;              //  36
  const char* const* check_labels;  //  40
  const int32_t* check_defaults;    //  44
  FrameProcFn proc;                 //  48
  FilterCallbackFn init;            //  52
  FilterCallbackFn exit;            //  56
  FilterCallbackFn update;          //  60
  WindowProcFn window_proc;         //  64
  int32_t* track_values;            //  68  host
  int32_t* check_values;            //  72  host
  void* unused_76[2];               //  76 .. 83
  const char* information;          //  84
  SaveStartFn save_start;           //  88
  void* unused_92;                  //  92
  HostServices* services;           //  96  host
  void* host_window;                // 100  host, not read
  void* module_instance;            // 104  host
  void* unused_108[8];              // 108 .. 139
};

}  // extern "C"

#if UINTPTR_MAX == 0xffffffffu
static_assert(sizeof(FilterDescriptor) == 140);
static_assert(offsetof(FilterDescriptor, flag) == 0);
static_assert(offsetof(FilterDescriptor, window_width) == 4);
static_assert(offsetof(FilterDescriptor, window_height) == 8);
static_assert(offsetof(FilterDescriptor, name) == 12);
static_assert(offsetof(FilterDescriptor, track_count) == 16);
static_assert(offsetof(FilterDescriptor, track_labels) == 20);
static_assert(offsetof(FilterDescriptor, track_defaults) == 24);
static_assert(offsetof(FilterDescriptor, track_minima) == 28);
static_assert(offsetof(FilterDescriptor, track_maxima) == 32);
static_assert(offsetof(FilterDescriptor, check_count) == 36);
static_assert(offsetof(FilterDescriptor, check_labels) == 40);
static_assert(offsetof(FilterDescriptor, check_defaults) == 44);
static_assert(offsetof(FilterDescriptor, proc) == 48);
static_assert(offsetof(FilterDescriptor, init) == 52);
static_assert(offsetof(FilterDescriptor, exit) == 56);
static_assert(offsetof(FilterDescriptor, update) == 60);
static_assert(offsetof(FilterDescriptor, window_proc) == 64);
static_assert(offsetof(FilterDescriptor, track_values) == 68);
static_assert(offsetof(FilterDescriptor, check_values) == 72);
static_assert(offsetof(FilterDescriptor, information) == 84);
static_assert(offsetof(FilterDescriptor, save_start) == 88);
static_assert(offsetof(FilterDescriptor, unused_92) == 92);
static_assert(offsetof(FilterDescriptor, services) == 96);
static_assert(offsetof(FilterDescriptor, host_window) == 100);
static_assert(offsetof(FilterDescriptor, module_instance) == 104);
static_assert(offsetof(FrameProcessInfo, edit) == 4);
static_assert(offsetof(FrameProcessInfo, temp) == 8);
static_assert(offsetof(FrameProcessInfo, w) == 12);
static_assert(offsetof(FrameProcessInfo, h) == 16);
static_assert(offsetof(FrameProcessInfo, max_w) == 20);
static_assert(offsetof(FrameProcessInfo, max_h) == 24);
static_assert(offsetof(FrameProcessInfo, frame) == 28);
static_assert(offsetof(FrameProcessInfo, frame_n) == 32);
static_assert(offsetof(FrameProcessInfo, edit_handle) == 60);
static_assert(offsetof(HostServices, window_update) == 84);
static_assert(offsetof(HostServices, is_active) == 100);
static_assert(offsetof(HostServices, set_frame_cache_size) == 176);
static_assert(offsetof(HostServices, fetch_frame) == 180);
#endif
