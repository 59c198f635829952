#!/usr/bin/python3
"""The adaptive mode on a Y4M clip: the new pieces run in the C++ references
(src/adaptive, through capi.cpp), the rest (YC conversion, integer stage,
vertical transform, windows, reconstruction, output) in the numpy model of the
engine. The frame-level order of the recipe (RECIPE.md) is the one written here.

    adaptive_ref_driver.py IN.y4m OUT.y4m [--frame R] [--noise SIGMA]

Prints "noise: luma L, chroma C" (8-bit codes, mean over the clip's frames).
"""
import argparse
import ctypes
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', 'bench', 'quality'))
import engine_model as em  # noqa: E402
import y4m  # noqa: E402

LIB = os.environ.get('NOCTAVEL_ADAPTIVE_LIB', '/work/scratch/adaptive/libadaptive_ref.so')
_lib = ctypes.CDLL(LIB)
P = ctypes.c_void_p
_lib.na_luma_stat.argtypes = [P, P] + [ctypes.c_int] * 6 + [P]
_lib.na_combine.argtypes = [P, ctypes.c_int, P, ctypes.c_int, P]
_lib.na_from_codes.argtypes = [ctypes.c_double, P]
_lib.na_patch_temporal.argtypes = [P, ctypes.c_int, P, P, P, ctypes.c_int, ctypes.c_int, ctypes.c_float]
_lib.na_spatial.argtypes = [P, P, ctypes.c_int, ctypes.c_int, P]
_lib.na_chroma_stat.argtypes = [P, ctypes.c_int, ctypes.c_int]
_lib.na_chroma_stat.restype = ctypes.c_double
_lib.na_chroma_thresholds.argtypes = [ctypes.c_double, P]
_lib.na_flat_pass.argtypes = [P, P, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                              ctypes.c_float, P, P]
_lib.na_chroma_lee.argtypes = [P, ctypes.c_int, ctypes.c_int, P, P, ctypes.c_double]

LUMA_PER_CODE = 1197.0 / 64.0
CHROMA_PER_CODE = 4681.0 / 256.0


def ptr(a):
    return a.ctypes.data


class Frames:
    """Decomposed source frames (adaptive layout) and their noise statistics,
    each a pure function of the source frames it names."""

    def __init__(self, clip):
        n, h, w = clip['y'].shape
        self.n, self.h, self.w = n, h, w
        self.g = em.Geometry(w, h)
        self.clip = clip
        self.dec = {}
        self.fstat = {}
        self.pstat = {}
        self.cstat = {}

    def get(self, d):
        if d not in self.dec:
            c = self.clip
            yc = em.extend_frame(em.yuv420_to_yc(c['y'][d], c['u'][d], c['v'][d]), self.g)
            low, res, plane = em.decompose_full(yc, self.g)
            # int16 (h, w, 3) planes as the engine's YcPixel rows
            self.dec[d] = (np.ascontiguousarray(np.moveaxis(low, 0, -1)), np.ascontiguousarray(np.moveaxis(res, 0, -1)),
                           np.ascontiguousarray(plane))
        return self.dec[d]

    def _stat(self, first, second):
        g = self.g
        out = np.zeros(4)
        _lib.na_luma_stat(ptr(first), ptr(second) if second is not None else None, g.PW, g.P, g.C, g.a, g.w, g.h,
                          ptr(out))
        return out

    def frame_stat(self, d):
        if d not in self.fstat:
            self.fstat[d] = self._stat(self.get(d)[2], None)
        return self.fstat[d]

    def pair_stat(self, d):
        if d not in self.pstat:
            self.pstat[d] = self._stat(self.get(d)[2], self.get(d + 1)[2])
        return self.pstat[d]

    def chroma_stat(self, d):
        if d not in self.cstat:
            res = self.get(d)[1]
            self.cstat[d] = _lib.na_chroma_stat(ptr(res), self.g.w, self.g.h)
        return self.cstat[d]


def median(values):
    v = sorted(values)
    return v[len(v) // 2]


def noise_for(frames, t, radius, override=None):
    """(subband sigmas[4], pixel sigma) in YC units, chroma sigma in quarter units."""
    out = np.zeros(5)
    if override is not None:
        _lib.na_from_codes(override, ptr(out))
        return out[:4].astype(np.float32), float(out[4]), override * CHROMA_PER_CODE / 4
    lo, hi = max(0, t - radius), min(frames.n - 1, t + radius)
    fs = np.array([frames.frame_stat(d) for d in range(lo, hi + 1)])
    ps = np.array([frames.pair_stat(d) for d in range(lo, hi)]) if hi > lo else np.zeros((1, 4))
    _lib.na_combine(ptr(fs), len(fs), ptr(ps), hi - lo, ptr(out))
    chroma = median([frames.chroma_stat(d) for d in range(lo, hi + 1)])
    return out[:4].astype(np.float32), float(out[4]), chroma


def process_frame(frames, t, radius, override=None):
    g = frames.g
    sub, pixel, chroma = noise_for(frames, t, radius, override)
    past, future = em.temporal_window(t, frames.n, radius)
    order = []
    for k in range(radius):
        order += [past[k], future[k]]
    planes = [frames.get(d)[2] for d in order]
    centre = frames.get(t)[2]
    arr = (ctypes.c_void_p * max(1, len(planes)))(*[ptr(p) for p in planes])
    out = np.empty_like(centre)
    qmap = np.empty_like(centre)
    _lib.na_patch_temporal(arr, len(planes), ptr(centre), ptr(out), ptr(qmap), g.PW, g.C, ctypes.c_float(pixel))
    _lib.na_spatial(ptr(out), ptr(qmap), g.PW, g.C, ptr(np.ascontiguousarray(sub, np.float32)))

    # Chroma: flat means of the low band and of the residual, then the Lee filter.
    th = np.zeros(2, np.int32)
    _lib.na_chroma_thresholds(chroma, ptr(th))
    nb = em.lowband_window(t, frames.n, radius)
    temp = np.zeros((g.h, g.w, 3), np.int16)
    nmaps = {}
    for pass_i, (idx, thr) in enumerate(((0, th[0]), (1, th[1]))):
        cur = frames.get(t)[idx]
        neigh = [frames.get(d)[idx] for d in nb]
        narr = (ctypes.c_void_p * max(1, len(neigh)))(*[ptr(p) for p in neigh])
        for comp in (1, 2):
            o = np.empty((g.h, g.w), np.int16)
            nm = np.empty((g.h, g.w), np.uint8)
            _lib.na_flat_pass(ptr(cur), narr, len(neigh), g.w, g.h, comp, int(thr), ctypes.c_float(4.0), ptr(o), ptr(nm))
            temp[..., comp] = np.clip(temp[..., comp].astype(np.int32) + o, -32768, 32767)
            nmaps[(pass_i, comp)] = nm
    for comp in (1, 2):
        plane = np.ascontiguousarray(temp[..., comp])
        _lib.na_chroma_lee(ptr(plane), g.w, g.h, ptr(nmaps[(0, comp)]), ptr(nmaps[(1, comp)]), chroma)
        temp[..., comp] = plane
    rec = em.reconstruct_luma(out, g)
    yc = em.write_output(rec, np.moveaxis(temp, -1, 0).astype(np.int32), g)
    return yc, pixel / LUMA_PER_CODE, chroma * 4 / CHROMA_PER_CODE


def run(clip, radius=3, override=None):
    frames = Frames(clip)
    n, h, w = clip['y'].shape
    ys, us, vs, est = [], [], [], []
    for t in range(n):
        yc, sl, sc = process_frame(frames, t, radius, override)
        y, u, v = em.yc_to_yuv420(yc[:, :h, :w])
        ys.append(y)
        us.append(u)
        vs.append(v)
        est.append((sl, sc))
        # frames no longer needed by any later window
        for d in list(frames.dec):
            if d < t - radius - 1:
                del frames.dec[d]
    out = {'y': np.stack(ys), 'u': np.stack(us), 'v': np.stack(vs), 'header': clip['header']}
    return out, np.array(est)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('input')
    ap.add_argument('output')
    ap.add_argument('--frame', type=int, default=3)
    ap.add_argument('--noise', type=float, default=None)
    args = ap.parse_args()
    clip = y4m.read_y4m(args.input)
    out, est = run(clip, args.frame, args.noise)
    y4m.write_y4m(args.output, out)
    print(f'noise: luma {est[:, 0].mean():.2f}, chroma {est[:, 1].mean():.2f} (8-bit codes)')


if __name__ == '__main__':
    main()
