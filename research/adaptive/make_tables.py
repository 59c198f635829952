#!/usr/bin/python3
"""The results tables of RECIPE.md from a quality_bench.py JSON file."""
import json
import sys

r = json.load(open(sys.argv[1]))
held = set(sys.argv[2].split(',')) if len(sys.argv) > 2 else set()


def f(v):
    return '—' if v is None else f'{v:.2f}'


print('| clip | noise | noisy | exact | exact F4/20/20 | **adaptive** | hqdn3d best (s:t) | fftdnoiz (σ) | adaptive − (hqdn3d+1) |')
print('|---|---|---|---|---|---|---|---|---|')
for x in r:
    name = x['clip'] + (' (held aside)' if x['clip'] in held else '')
    hq = x['hqdn3d']
    ff = x.get('fftdnoiz')
    m = x['adaptive']['psnr_y'] - hq['psnr_y'] - 1
    print(f"| {name} | {x['case']} | {f(x['noisy']['psnr_y'])} | {f(x['exact']['psnr_y'])} | {f(x['exact_strong']['psnr_y'])} | "
          f"**{f(x['adaptive']['psnr_y'])}** | {f(hq['psnr_y'])} ({hq['params_y'][0]:g}:{hq['params_y'][1]:g}) | "
          f"{f(ff['psnr_y']) + ' (' + format(ff['sigma_y'], 'g') + ')' if ff else '—'} | {m:+.2f}{'' if m >= 0 else ' ✗'} |")
print()
print('PSNR-CbCr (dB):')
print()
print('| clip | noise | noisy | exact | exact F4/20/20 | **adaptive** | hqdn3d best (s:t) | fftdnoiz |')
print('|---|---|---|---|---|---|---|---|')
for x in r:
    hq = x['hqdn3d']
    ff = x.get('fftdnoiz')
    print(f"| {x['clip']} | {x['case']} | {f(x['noisy']['psnr_c'])} | {f(x['exact']['psnr_c'])} | {f(x['exact_strong']['psnr_c'])} | "
          f"**{f(x['adaptive']['psnr_c'])}** | {f(hq['psnr_c'])} ({hq['params_c'][0]:g}:{hq['params_c'][1]:g}) | "
          f"{f(ff['psnr_c']) if ff else '—'} |")
print()
print('Estimated noise (8-bit codes, mean over the clip\'s frames) against the true σ:')
print()
print('| clip | w3 luma / chroma | w5 | w10 | lp5 |')
print('|---|---|---|---|---|')
clips = []
for x in r:
    if x['clip'] not in clips:
        clips.append(x['clip'])
for c in clips:
    cells = []
    for case in ('w3', 'w5', 'w10', 'lp5'):
        x = next(y for y in r if y['clip'] == c and y['case'] == case)
        e = x['adaptive']['noise_estimate']
        t = x['true_sigma']
        cells.append(f'{e[0]:.2f} / {e[1]:.2f} ({e[0] / t:.2f}x)')
    print(f'| {c} | ' + ' | '.join(cells) + ' |')
