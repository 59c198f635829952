"""The exact mode's temporal stages in numpy (true division for the reciprocal
estimate), used to check the engine model against the tool's own output."""
import numpy as np

import engine_model as em
from rcp import rcp

f32 = np.float32


def wq(t, d):
    """Squared proximity weight (t - d)^2 where d < t, else 0."""
    diff = (t - d).astype(np.float32)
    return np.where(d < t, diff * diff, f32(0.0)).astype(np.float32)


def wl(t, d):
    return np.where(d < t, (t - d).astype(np.float32), f32(0.0)).astype(np.float32)


def coarse_band_exact(centre, past, future, T, C8):
    """CoarseBandKernel over all columns: centre/past/future are planes (PW, C)."""
    T = f32(T)
    R = len(past)
    PW = centre.shape[0]
    out = np.empty((PW, C8), np.float32)
    run = centre[0, :C8].copy()
    S = T * T
    for j in range(PW):
        x0 = centre[j, :C8]
        num = x0 * S
        num = num + num
        den = np.full(C8, S + S, np.float32)
        for k in range(R):
            pk = past[k][j, :C8]
            fk = future[k][j, :C8]
            wp = wq(T, np.abs(pk - x0))
            wf = wq(T, np.abs(fk - x0))
            den = den + wp
            den = den + wf
            num = num + wp * pk
            num = num + wf * fk
            if k < R - 1:
                num = num + num
                den = den + den
        wr = wq(T, np.abs(run - x0))
        den = den + wr
        num = num + wr * run
        y = num * rcp(den)
        out[j] = y
        run = y
    return out


def detail_band_exact(centre, past, future, T, s, e):
    T = f32(T)
    R = len(past)
    x0 = centre[:, s:e]
    num = x0 * T
    den = np.full(x0.shape, T, np.float32)
    for k in range(R):
        pk = past[k][:, s:e]
        fk = future[k][:, s:e]
        wp = wl(T, np.abs(pk - x0))
        wf = wl(T, np.abs(fk - x0))
        den = den + wp
        den = den + wf
        num = num + wp * pk
        num = num + wf * fk
    A = num * rcp(den)
    S = T * T
    num = x0 * S
    num = num + num
    den = np.full(x0.shape, S + S, np.float32)
    for k in range(R):
        pk = past[k][:, s:e]
        fk = future[k][:, s:e]
        wp = wq(T, np.abs(pk - A))
        wf = wq(T, np.abs(fk - A))
        den = den + wp
        den = den + wf
        num = num + wp * pk
        num = num + wf * fk
        if k < R - 1:
            num = num + num
            den = den + den
    return num * rcp(den)


def lowband_pass(planes, t, frames, thresholds, gains):
    """Thresholded temporal mean of (3, h, w) int16 planes, centre counted twice,
    times the gains, rounded to nearest even: (3, h, w) int32."""
    u = planes[t].astype(np.int32)
    out = np.empty(u.shape, np.int32)
    for c in range(3):
        T = thresholds[c]
        uc = u[c]
        S = 2 * uc
        N = np.full(uc.shape, 2, np.int32)
        lo, hi = uc - T, uc + T
        for d in frames:
            v = planes[d][c].astype(np.int32)
            ok = (lo < v) & (v < hi)
            S = S + np.where(ok, v, 0)
            N = N + ok
        mean = S.astype(np.float32) * rcp(N.astype(np.float32))
        out[c] = em.round_even_int16(mean * f32(gains[c]))
    return out


def exact_frame(dec, t, g, frame=3, nct_y=8, nct_c=8):
    """Exact mode output (3, h, w) int16 of frame t; dec is the list of (low, res, plane)."""
    n = len(dec)
    R = frame
    lumaStrength = 8.0 * nct_y if nct_y else 0.1
    s = (0.2 * nct_y + 2) / 16
    T = [f32((1 - i * s) * (8 * nct_y + f32(0.1))) for i in range(3)]
    past, future = em.temporal_window(t, n, R)
    centre = dec[t][2]
    P = [dec[d][2] for d in past]
    Fu = [dec[d][2] for d in future]
    out = np.empty_like(centre)
    C = g.C
    out[:, :C // 8] = coarse_band_exact(centre, P, Fu, lumaStrength, C // 8)
    for lev, Ti in ((3, T[2]), (2, T[1]), (1, T[0])):
        b = C >> lev
        out[:, b:2 * b] = detail_band_exact(centre, P, Fu, Ti, b, 2 * b)
    frames = em.lowband_window(t, n, R)
    lows = [d[0] for d in dec]
    ress = [d[1] for d in dec]
    low = lowband_pass(lows, t, frames, (2 * nct_y, nct_c, nct_c), (4.0, 4.0, 4.0))
    res = lowband_pass(ress, t, frames, (2 * nct_y, nct_c, nct_c), (0.0, 4.0, 4.0))
    temp = np.clip(low + res, -32768, 32767)
    rec = em.reconstruct_luma(out, g)
    return em.write_output(rec, temp, g)
