#!/usr/bin/python3
"""Tuning harness: runs parameter variants of the adaptive prototype on the
benchmark's noisy clips and prints PSNR-Y / PSNR-CbCr against hqdn3d's best.

    tune.py --set tune --variants variants.py [--frames 40] [--jobs 4]

variants.py defines VARIANTS = {name: Params(...)}.
"""
import argparse
import concurrent.futures as cf
import json
import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, '..', '..', 'bench', 'quality'))
import adaptive_model as am  # noqa: E402
import engine_model as em  # noqa: E402
import y4m  # noqa: E402

DATA = '/work/scratch/adaptive/data'
TUNE = ['cityCC0_mpg', 'cockatoo_mp4', 'movie-hello_ogg', 'Effet_force_magnetique_ogv', 'Force_constante_avi',
        'Principe_inertie_avi', 'g1_avi', 'retroMars2018_avi']
VALIDATE = ['balle1-vp9_avi', 'g2_avi', 'movie-hello_mp4']
CASES = ['w3', 'w5', 'w10', 'lp5']


def load_baseline():
    base = {}
    for f in ('baseline.json', 'hq2.json'):
        path = os.path.join('/work/scratch/adaptive/results', f)
        if os.path.exists(path):
            for r in json.load(open(path)):
                base[(r['clip'], r['case'])] = r
    return base


def to_clip(frames_yc, h, w):
    ys, us, vs = [], [], []
    for yc in frames_yc:
        y, u, v = em.yc_to_yuv420(yc[:, :h, :w])
        ys.append(y)
        us.append(u)
        vs.append(v)
    return {'y': np.stack(ys), 'u': np.stack(us), 'v': np.stack(vs), 'header': None}


def run_case(clip, case, variants, max_frames):
    clean = y4m.read_y4m(os.path.join(DATA, f'{clip}.clean.y4m'), max_frames)
    noisy = y4m.read_y4m(os.path.join(DATA, f'{clip}.{case}.y4m'), max_frames)
    n, h, w = noisy['y'].shape
    g = em.Geometry(w, h)
    yc = [em.extend_frame(em.yuv420_to_yc(noisy['y'][i], noisy['u'][i], noisy['v'][i]), g) for i in range(n)]
    decs = {}
    out = {}
    for name, p in variants.items():
        if p.luma_path not in decs:
            fn = em.decompose_full if p.luma_path == 'full' else em.decompose
            decs[p.luma_path] = [fn(f, g) for f in yc]
        dec = decs[p.luma_path]
        t0 = time.time()
        estim = am.Estimator(dec, g, p)
        frames = []
        ests = []
        for t in range(n):
            o, est = am.adaptive_frame(dec, t, g, p, estim)
            frames.append(o)
            ests.append((est['report'], est['report_c']))
        res = to_clip(frames, h, w)
        py, pc = y4m.psnr_yc(clean, res)
        ests = np.array(ests)
        mean_y = float(np.mean(res['y'].astype(np.float64)) - np.mean(noisy['y'].astype(np.float64)))
        out[name] = {'psnr_y': py, 'psnr_c': pc, 'est_y': float(np.mean(ests[:, 0])), 'est_c': float(np.mean(ests[:, 1])),
                     'est_y_min': float(ests[:, 0].min()), 'est_y_max': float(ests[:, 0].max()), 'level': mean_y,
                     'sec': (time.time() - t0) / n}
    return clip, case, out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--set', default='tune', choices=['tune', 'validate', 'all'])
    ap.add_argument('--clips', default=None)
    ap.add_argument('--cases', default=','.join(CASES))
    ap.add_argument('--variants', required=True)
    ap.add_argument('--frames', type=int, default=40)
    ap.add_argument('--jobs', type=int, default=4)
    ap.add_argument('--out', default=None)
    args = ap.parse_args()
    ns = {}
    exec(open(args.variants).read(), {'Params': am.Params, 'am': am}, ns)
    variants = ns['VARIANTS']
    clips = args.clips.split(',') if args.clips else {'tune': TUNE, 'validate': VALIDATE, 'all': TUNE + VALIDATE}[args.set]
    cases = args.cases.split(',')
    base = load_baseline()
    jobs = [(c, k) for c in clips for k in cases]
    results = {}
    with cf.ProcessPoolExecutor(max_workers=args.jobs) as pool:
        futs = [pool.submit(run_case, c, k, variants, args.frames) for c, k in jobs]
        for fut in cf.as_completed(futs):
            c, k, out = fut.result()
            results[(c, k)] = out
            b = base.get((c, k))
            hq = b['hqdn3d']['psnr_y'] if b and 'hqdn3d' in b else float('nan')
            line = ' '.join(f"{name}={o['psnr_y']:.2f}({o['psnr_y'] - hq - 1:+.2f})" for name, o in out.items())
            print(f'{c:28s} {k:4s} hq+1={hq + 1:.2f} {line}', flush=True)
    # summary
    names = list(variants)
    print('\nvariant                      meanY   meanC  minMargin  met  meanMargin  level')
    for name in names:
        margins, ys, cs, levels = [], [], [], []
        for key in jobs:
            o = results[key][name]
            b = base.get(key)
            ys.append(o['psnr_y'])
            cs.append(o['psnr_c'])
            levels.append(o['level'])
            if b and 'hqdn3d' in b:
                margins.append(o['psnr_y'] - b['hqdn3d']['psnr_y'] - 1)
        m = np.array(margins) if margins else np.array([np.nan])
        print(f'{name:28s} {np.mean(ys):6.3f} {np.mean(cs):6.3f} {m.min():+8.2f} {np.sum(m >= 0):3d}/{len(m)} '
              f'{m.mean():+8.3f} {np.mean(levels):+.3f}')
    if args.out:
        json.dump({f'{c}/{k}': v for (c, k), v in results.items()}, open(args.out, 'w'), indent=1)


if __name__ == '__main__':
    main()
