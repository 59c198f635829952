"""A numpy prototype of the adaptive mode, with switches for the ideas under test.

Research code: everything a pure function of the decomposed source frames (dec,
a list of (low band, residual, luma plane) per frame) and the parameters.
"""
import math

import numpy as np

import engine_model as em

f32 = np.float32
YC_PER_CODE = 1197.0 / 64.0  # luma YC units per 8-bit code
C_PER_CODE = 4681.0 / 256.0  # chroma YC units per 8-bit code
MAD_SCALE = 0.6745


class Params:
    def __init__(self, **kw):
        self.radius = 3
        self.k = 3.5            # temporal threshold, detail bands: k * sigma_band
        self.k_coarse = None    # coarse band (None: same as k)
        self.k_low = 3.5        # luma low band
        self.kc = 4.0           # chroma
        self.estimator = 'l1'   # 'l1': level-1 MAD x white ratios; 'subband': per subband min(spatial, temporal)
        self.time_smooth = 'median'  # how per-frame estimates combine over the window
        self.spatial = 'bayes'  # 'none', 'bayes', 'wiener', 'pilot'
        self.ss = 1.3           # BayesShrink scale
        self.shifts = 1
        self.noise_map = False
        self.low_spatial = False
        self.chroma_spatial = False
        self.sigma_override = None
        self.post_scale = 'none'  # post-temporal noise scale: 'none', 'ratio' (measured on output)
        self.wiener_beta = 1.0
        self.division = 'exact'
        self.luma_path = 'residual'  # 'full': the luma plane holds the whole luma, no luma low band
        self.quantile = 0.5      # which quantile of |c| the 'h_l1' estimator reads
        self.sigma_scale = 1.0   # multiplies every luma noise estimate (tuning only)
        self.q_radius = 1        # noise-map smoothing: box half-width in subband coefficients
        self.wiener_box = (1, 2)  # local-energy box half-sizes (rows, coefficients)
        self.temporal = 'bilateral'  # 'bilateral' (two-stage proximity weights) or 'patch'
        self.kappa = 4.0         # patch weights: w = max(0, 1 - D / (kappa sigma^2))^2, D = box mean of d^2
        self.patch = (1, 1)      # patch half-sizes (rows, columns)
        self.wpow = 2            # exponent of the patch weight
        self.pilot_beta = 1.0
        self.dsub = 0.0          # patch weights: subtract dsub * 2 sigma^2 from D first
        self.s1_shifts = (0,)
        self.s2_shifts = (1,)
        self.pilot_box = None
        self.chroma_spatial = 'none'
        self.box_in_field = False
        self.patch_pairs = False
        self.q_mode = 'uniform'
        self.c_radius = 2
        self.c_beta = 1.0
        self.block = (4, 8)      # 'block' estimator: block of (rows, coefficients)
        self.pix = None          # patch temporal: also a per-coefficient weight (1 - (d / (pix sigma))^2)^2, d from pix_ref
        self.pix_ref = 'centre'  # 'centre': d = |p - x0|; 'pre': d = |p - A|, A the patch-weighted mean
        self.block_p = 0.1       # 'block' estimator: quantile of the block RMS
        for key, v in kw.items():
            if not hasattr(self, key):
                raise KeyError(key)
            setattr(self, key, v)

    def copy(self, **kw):
        p = Params()
        p.__dict__.update(self.__dict__)
        for key, v in kw.items():
            if not hasattr(p, key):
                raise KeyError(key)
            setattr(p, key, v)
        return p


# ------------------------------------------------------------------ transforms

def htransform(plane, shift=0):
    """Horizontal 3-level periodic D4 of a (PW, C) plane over all PW columns:
    returns (C, PW) with subbands low [0, PW/8), d3, d2, d1 [PW/2, PW)."""
    rows = np.ascontiguousarray(plane.T)
    if shift:
        rows = np.roll(rows, -shift, axis=1)
    return em.d4_analyze_levels(rows, 3)


def hinverse(coef, shift=0):
    rows = em.d4_synthesize_levels(coef, 3)
    if shift:
        rows = np.roll(rows, shift, axis=1)
    return np.ascontiguousarray(rows.T)


def hsub(PW, h):
    """(start, end, level) of horizontal subband h: 0 low, 1 d3, 2 d2, 3 d1."""
    return [(0, PW // 8, 3), (PW // 8, PW // 4, 3), (PW // 4, PW // 2, 2), (PW // 2, PW, 1)][h]


def hvalid(g, h, shift=0):
    """Indices within horizontal subband h whose support lies inside the image columns."""
    s, e, lev = hsub(g.PW, h)
    n = e - s
    k = np.arange(n)
    first = (k << lev) + shift
    last = first + 3 * ((1 << lev) - 1)
    ok = (first >= g.P) & (last <= g.P + g.w - 1)
    return s + k[ok]


def mad(x):
    return float(np.median(np.abs(x))) / MAD_SCALE


def gmad(x):
    """MAD of integer data by the grouped median: the median bin k of |x| is
    interpolated as (k - 1/2) + (n/2 - count below k) / count_k (from 0 for k = 0)."""
    a = np.abs(np.asarray(x).astype(np.int64)).ravel()
    n = a.size
    cnt = np.bincount(a)
    cum = np.cumsum(cnt)
    k = int(np.searchsorted(cum, n / 2.0, side='left'))
    below = cum[k - 1] if k > 0 else 0
    if k == 0:
        m = 0.5 * (n / 2.0) / cnt[0]
    else:
        m = (k - 0.5) + (n / 2.0 - below) / cnt[k]
    return m / MAD_SCALE


# ------------------------------------------------------------------ ratios

_ratio_cache = {}
_chroma_cache = {}


def chroma_ratios():
    """Std of the low-band and residual chroma (quarter units) per unit of white
    4:2:0 chroma noise std (quarter units of YC), through the tool's 4:2:0 conversion."""
    if 'r' in _chroma_cache:
        return _chroma_cache['r']
    rng = np.random.default_rng(11)
    h, w = 480, 720
    sigma = 10.0
    y = np.full((h, w), 128, np.uint8)
    u = np.clip(np.rint(128 + sigma * rng.standard_normal((h // 2, w // 2))), 0, 255).astype(np.uint8)
    v = np.clip(np.rint(128 + sigma * rng.standard_normal((h // 2, w // 2))), 0, 255).astype(np.uint8)
    yc = em.yuv420_to_yc(y, u, v)
    low, res = em.integer_stage(yc)
    unit = sigma * C_PER_CODE / 4
    rl = np.mean([np.std(low[c, 4:-4, 4:-4]) for c in (1, 2)]) / unit
    rr = np.mean([np.std(res[c, 4:-4, 4:-4]) for c in (1, 2)]) / unit
    rg = np.mean([gmad(res[c, 4:-4, 4:-4]) for c in (1, 2)]) / unit
    _chroma_cache['r'] = (rl, rr, rg)
    return _chroma_cache['r']


def white_ratios(g, full=False):
    """Std of each vertical band (and of each (v, h) subband) of the luma plane
    per unit of white luma noise std in YC units, measured through the model."""
    key = (g.w, g.h, full)
    if key in _ratio_cache:
        return _ratio_cache[key]
    rng = np.random.default_rng(7)
    acc_v = np.zeros(4)
    acc_vh = np.zeros((4, 4))
    acc_low = 0.0
    reps = 3
    sigma = 1000.0
    for _ in range(reps):
        yc = np.zeros((3, g.h, g.w), np.int16)
        yc[0] = np.clip(np.rint(2000 + sigma * rng.standard_normal((g.h, g.w))), -32768, 32767)
        low, res, plane = (em.decompose_full if full else em.decompose)(yc, g)
        ht = htransform(plane)
        for v in range(4):
            rows = g.valid_rows(v)
            cols = np.arange(g.P, g.P + g.w)
            acc_v[v] += np.std(plane[np.ix_(cols, rows)])
            for h in range(4):
                acc_vh[v, h] += np.std(ht[np.ix_(rows, hvalid(g, h))])
        acc_low += np.std(low[0, 2:-2, 1:-1].astype(np.float64))
    r = (acc_v / reps / sigma, acc_vh / reps / sigma, acc_low / reps / sigma)
    _ratio_cache[key] = r
    return r


# ------------------------------------------------------------------ estimator

class Estimator:
    """Per-frame noise statistics, cached by frame (pure functions of the frames)."""

    def __init__(self, dec, g, p):
        self.dec, self.g, self.p = dec, g, p
        self.spatial = {}
        self.temporal = {}
        self.ht = {}

    def _ht(self, d):
        if d not in self.ht:
            self.ht[d] = htransform(self.dec[d][2])
        return self.ht[d]

    def frame_spatial(self, d):
        """[v][h] MAD of the frame's own 2-D subbands; plus level-1 vertical MAD; plus chroma."""
        if d in self.spatial:
            return self.spatial[d]
        g = self.g
        plane = self.dec[d][2]
        l1 = mad(plane[g.P:g.P + g.w][:, g.valid_rows(3)])
        sub = np.zeros((4, 4))
        if self.p.estimator != 'l1':
            ht = self._ht(d)
            for v in range(4):
                rows = g.valid_rows(v)
                for h in range(4):
                    sub[v, h] = mad(ht[np.ix_(rows, hvalid(g, h))])
        res = self.dec[d][1]
        # chroma: grouped MAD of the residual chroma (interior), in quarter units
        cm = [gmad(res[c, 2:-2, 2:-2]) for c in (1, 2)]
        out = {'l1': l1, 'sub': sub, 'chroma_res': float(np.mean(cm))}
        self.spatial[d] = out
        return out

    def _bstat(self, arr, rows, h):
        """Block estimate: the block_p quantile of block RMS over blocks of the
        subband, divided by that quantile for pure Gaussian noise."""
        from scipy.stats import chi2
        br, bc = self.p.block
        cols = hvalid(self.g, h)
        # rows come as two runs (field halves); blocks never straddle
        s, e = self.g.band(3)
        half = (e - s) // 2
        runs = [rows[rows < s + half], rows[rows >= s + half]]
        rms = []
        for run in runs:
            nr = len(run) // br * br
            nc = len(cols) // bc * bc
            blk = arr[np.ix_(run[:nr], cols[:nc])].astype(np.float64) ** 2
            blk = blk.reshape(nr // br, br, nc // bc, bc).sum(axis=(1, 3))
            rms.append(np.sqrt(blk.ravel() / (br * bc)))
        rms = np.concatenate(rms)
        n = br * bc
        ref = math.sqrt(chi2.ppf(self.p.block_p, n) / n)
        return float(np.quantile(rms, self.p.block_p)) / ref

    def _qstat(self, arr, rows, h):
        if self.p.estimator == 'block':
            return self._bstat(arr, rows, h)
        from statistics import NormalDist
        c = np.abs(arr[np.ix_(rows, hvalid(self.g, h))]).ravel()
        p = self.p.quantile
        return float(np.quantile(c, p)) / NormalDist().inv_cdf((1 + p) / 2)

    def frame_h(self, d):
        key = ('h', d)
        if key not in self.spatial:
            rows = self.g.valid_rows(3)
            ht = self._ht(d)
            self.spatial[key] = np.array([self._qstat(ht, rows, h) for h in range(4)])
        return self.spatial[key]

    def pair_h(self, d):
        key = ('h', d)
        if key not in self.temporal:
            rows = self.g.valid_rows(3)
            diff = self._ht(d) - self._ht(d + 1)
            self.temporal[key] = np.array([self._qstat(diff, rows, h) for h in range(4)]) / math.sqrt(2)
        return self.temporal[key]

    def pair_temporal(self, d):
        """[v][h] MAD of the difference of frames d and d+1, / sqrt 2."""
        if d in self.temporal:
            return self.temporal[d]
        g = self.g
        diff = self._ht(d) - self._ht(d + 1)
        sub = np.zeros((4, 4))
        for v in range(4):
            rows = g.valid_rows(v)
            for h in range(4):
                sub[v, h] = mad(diff[np.ix_(rows, hvalid(g, h))]) / math.sqrt(2)
        lowd = self.dec[d][0][0].astype(np.int32) - self.dec[d + 1][0][0].astype(np.int32)
        low = gmad(lowd[2:-2, 1:-1]) / math.sqrt(2)
        out = {'sub': sub, 'low': low}
        self.temporal[d] = out
        return out

    def window(self, t):
        n = len(self.dec)
        R = self.p.radius
        lo, hi = max(0, t - R), min(n - 1, t + R)
        return lo, hi

    def combine(self, values):
        values = np.array(values)
        if self.p.time_smooth == 'median':
            return np.median(values, axis=0)
        if self.p.time_smooth == 'mean':
            return np.mean(values, axis=0)
        return values[len(values) // 2]

    def estimate(self, t):
        """Noise of frame t: dict with per-band sigma (plane units), luma low-band sigma,
        chroma sigma, and the reported luma sigma in 8-bit codes."""
        g, p = self.g, self.p
        rv, rvh, rlow = white_ratios(g, p.luma_path == 'full')
        lo, hi = self.window(t)
        frames = range(lo, hi + 1)
        if p.sigma_override is not None:
            s_yc = p.sigma_override * YC_PER_CODE
            band = rv * s_yc
            sub = rvh * s_yc
            low = rlow * s_yc
            chroma = p.sigma_override * C_PER_CODE / 4
            return {'band': band, 'sub': sub, 'low': low, 'chroma': chroma, 'report': p.sigma_override,
                    'report_c': p.sigma_override}
        l1 = self.combine([self.frame_spatial(d)['l1'] for d in frames])
        s_yc = l1 / rv[3]
        chroma_res = self.combine([self.frame_spatial(d)['chroma_res'] for d in frames])
        crl, crr, crg = chroma_ratios()
        chroma = chroma_res / crg
        if p.estimator in ('h_l1', 'block'):
            sp = self.combine([self.frame_h(d) for d in frames])
            if hi > lo:
                tp = self.combine([self.pair_h(d) for d in range(lo, hi)])
                sh = np.minimum(sp, tp)
            else:
                sh = sp
            sh = sh * p.sigma_scale
            f = np.array([1 / 8, 1 / 8, 1 / 4, 1 / 2])
            s_yc = float(np.sqrt(np.sum(f * sh * sh)))
            sub = rvh / rvh[3:4, :] * sh[None, :]
            band = rv * s_yc
            low = rlow * s_yc
        elif p.estimator == 'l1':
            band = rv * s_yc
            sub = rvh * s_yc
            low = rlow * s_yc
        else:
            sp = self.combine([self.frame_spatial(d)['sub'] for d in frames])
            if hi > lo:
                tp = self.combine([self.pair_temporal(d)['sub'] for d in range(lo, hi)])
                tlow = self.combine([self.pair_temporal(d)['low'] for d in range(lo, hi)])
                sub = np.minimum(sp, tp)
            else:
                sub = sp
                tlow = rlow * s_yc
            f = np.array([1 / 8, 1 / 8, 1 / 4, 1 / 2])
            band = np.sqrt((sub ** 2) @ f)
            low = min(tlow, rlow * s_yc * 3)
        return {'band': band, 'sub': sub, 'low': low, 'chroma': chroma, 'report': s_yc / YC_PER_CODE,
                'report_c': chroma * 4 / C_PER_CODE}


# ------------------------------------------------------------------ temporal

def wq(t, d):
    diff = (t - d).astype(np.float32)
    return np.where(d < t, diff * diff, f32(0.0)).astype(np.float32)


def wl(t, d):
    return np.where(d < t, (t - d).astype(np.float32), f32(0.0)).astype(np.float32)


def coarse_flat(centre, past, future, T, C8, want_q=False):
    T = f32(T)
    PW = centre.shape[0]
    out = np.empty((PW, C8), np.float32)
    qmap = np.empty((PW, C8), np.float32) if want_q else None
    run = centre[0, :C8].copy()
    S = T * T
    for j in range(PW):
        x0 = centre[j, :C8]
        num = x0 * S
        den = np.full(C8, S, np.float32)
        sq = np.full(C8, S * S, np.float32)
        for pk_, fk_ in zip(past, future):
            pk = pk_[j, :C8]
            fk = fk_[j, :C8]
            wp = wq(T, np.abs(pk - x0))
            wf = wq(T, np.abs(fk - x0))
            den = den + wp
            den = den + wf
            num = num + wp * pk
            num = num + wf * fk
            if want_q:
                sq = sq + wp * wp + wf * wf
        wr = wq(T, np.abs(run - x0))
        den = den + wr
        num = num + wr * run
        y = num / den
        out[j] = y
        run = y
        if want_q:
            sq = sq + wr * wr
            qmap[j] = sq / (den * den)
    return out, qmap


def detail_flat(centre, past, future, T, s, e, want_q=False):
    T = f32(T)
    x0 = centre[:, s:e]
    num = x0 * T
    den = np.full(x0.shape, T, np.float32)
    for pk_, fk_ in zip(past, future):
        pk = pk_[:, s:e]
        fk = fk_[:, s:e]
        wp = wl(T, np.abs(pk - x0))
        wf = wl(T, np.abs(fk - x0))
        den = den + wp
        den = den + wf
        num = num + wp * pk
        num = num + wf * fk
    A = num / den
    S = T * T
    num = x0 * S
    den = np.full(x0.shape, S, np.float32)
    sq = np.full(x0.shape, S * S, np.float32)
    for pk_, fk_ in zip(past, future):
        pk = pk_[:, s:e]
        fk = fk_[:, s:e]
        wp = wq(T, np.abs(pk - A))
        wf = wq(T, np.abs(fk - A))
        den = den + wp
        den = den + wf
        num = num + wp * pk
        num = num + wf * fk
        if want_q:
            sq = sq + wp * wp + wf * wf
    return num / den, (sq / (den * den) if want_q else None)


def lowband_flat(planes, t, frames, thresholds, gains):
    """Thresholded temporal mean, centre counted once, exact division, rounded to even."""
    u = planes[t].astype(np.int32)
    out = np.empty(u.shape, np.int32)
    ninv = np.empty(u.shape, np.float32)
    for c in range(3):
        T = thresholds[c]
        uc = u[c]
        S = uc.copy()
        N = np.ones(uc.shape, np.int32)
        lo, hi = uc - T, uc + T
        for d in frames:
            v = planes[d][c].astype(np.int32)
            ok = (lo < v) & (v < hi)
            S = S + np.where(ok, v, 0)
            N = N + ok
        mean = S.astype(np.float32) / N.astype(np.float32)
        out[c] = em.round_even_int16(mean * f32(gains[c]))
        ninv[c] = 1.0 / N
    return out, ninv


# ------------------------------------------------------------------ spatial

def bayes_thresholds(coef, g, sn, ss):
    """Per (v, h) soft threshold from the variance of the valid coefficients."""
    t = np.zeros((4, 4))
    for v in range(4):
        rows = g.valid_rows(v)
        for h in range(4):
            if v == 0 and h == 0:
                continue
            c = coef[np.ix_(rows, hvalid(g, h))]
            var = float(np.mean(c.astype(np.float64) ** 2))
            s2 = sn[v, h] ** 2
            t[v, h] = ss * s2 / math.sqrt(var - s2) if var > s2 else np.inf
    return t


def apply_per_subband(coef, g, fn):
    """fn(block, v, h) -> new block, for every (v, h) except (coarse, low)."""
    out = coef.copy()
    for v in range(4):
        vs, ve = g.band(v)
        for h in range(4):
            if v == 0 and h == 0:
                continue
            hs, he, _ = hsub(g.PW, h)
            out[vs:ve, hs:he] = fn(coef[vs:ve, hs:he], v, h)
    return out


def soft(c, t):
    if np.isinf(t):
        return np.zeros_like(c)
    return (np.sign(c) * np.maximum(np.abs(c) - f32(t), 0)).astype(np.float32)


def box_mean(x, ry, rx):
    """Mean over a (2ry+1) x (2rx+1) box, clipped at the block's edges."""
    k = np.cumsum(np.cumsum(np.pad(x.astype(np.float64), ((1, 0), (1, 0))), 0), 1)
    H, W = x.shape
    i0 = np.clip(np.arange(H) - ry, 0, H)
    i1 = np.clip(np.arange(H) + ry + 1, 0, H)
    j0 = np.clip(np.arange(W) - rx, 0, W)
    j1 = np.clip(np.arange(W) + rx + 1, 0, W)
    s = k[i1][:, j1] - k[i0][:, j1] - k[i1][:, j0] + k[i0][:, j0]
    cnt = (i1 - i0)[:, None] * (j1 - j0)[None, :]
    return s / cnt


def q_pyramid(qmap, g, shift, radius):
    """Noise map in the subband layout by a pyramid: q_1[i] = mean of q[2i+s .. 2i+s+3]
    (periodic), q_{l+1}[i] = mean of q_l[2i .. 2i+3]; subband (level l, index i)
    takes q_l[i], then a box of +-radius coefficients (clipped)."""
    qt = np.ascontiguousarray(qmap.T).astype(np.float32)
    if shift:
        qt = np.roll(qt, -shift, axis=1)
    PW = g.PW
    out = np.empty_like(qt)
    cur = qt
    q4 = f32(0.25)
    for lev in (1, 2, 3):
        n = cur.shape[1]
        a0 = cur[:, 0::2]
        a1 = cur[:, 1::2]
        a2 = np.roll(a0, -1, axis=1)
        a3 = np.roll(a1, -1, axis=1)
        cur = ((a0 + a1) + (a2 + a3)) * q4
        m = cur if not radius else box_mean(cur, 0, radius).astype(np.float32)
        if lev == 1:
            out[:, PW // 2:PW] = m
        elif lev == 2:
            out[:, PW // 4:PW // 2] = m
        else:
            out[:, PW // 8:PW // 4] = m
            out[:, 0:PW // 8] = m
    return out


def q_for_subbands(qmap, g, shift, radius):
    if _Q_MODE[0] == 'pyramid':
        return q_pyramid(qmap, g, shift, radius)
    return q_uniform(qmap, g, shift, radius)


_Q_MODE = ['uniform']


def q_uniform(qmap, g, shift, radius):
    """The noise map (PW, C) brought to the horizontal subband layout (C, PW): for a
    coefficient of level l at index i, the mean of q over its input columns
    [2^l i + shift, 2^l i + shift + 3 (2^l - 1)], then a box of +-radius coefficients."""
    qt = np.ascontiguousarray(qmap.T).astype(np.float64)  # (C, PW)
    PW = g.PW
    ext = np.concatenate([qt, qt], axis=1)
    cs = np.concatenate([np.zeros((qt.shape[0], 1)), np.cumsum(ext, axis=1)], axis=1)
    out = np.empty_like(qt)
    for h in range(4):
        s, e, lev = hsub(PW, h)
        i = np.arange(e - s)
        start = ((i << lev) + shift) % PW
        length = 3 * ((1 << lev) - 1) + 1
        m = (cs[:, start + length] - cs[:, start]) / length
        if radius:
            m = box_mean(m, 0, radius)
        out[:, s:e] = m
    return out.astype(np.float32)


def spatial_two_stage(out_plane, g, est, p, qmap):
    """Local Wiener at the shifts s1_shifts (averaged) gives a pilot plane; an
    empirical Wiener with the pilot's coefficients at the shifts s2_shifts
    (averaged) gives the result."""
    sub = est['sub']
    pilot = np.zeros_like(out_plane)
    for s in p.s1_shifts:
        coef = htransform(out_plane, s)
        Q = q_for_subbands(qmap, g, s, p.q_radius) if qmap is not None else None

        def wien(c, v, h):
            s2 = f32(sub[v, h] ** 2 * p.wiener_beta)
            if Q is not None:
                vs, ve = g.band(v)
                hs, he, _ = hsub(g.PW, h)
                s2 = s2 * Q[vs:ve, hs:he]
            m = box_mean(c * c, *p.wiener_box)
            sig = np.maximum(0, m - s2)
            return (c * sig / (sig + s2)).astype(np.float32)
        pilot += hinverse(apply_per_subband(coef, g, wien), s)
    pilot /= len(p.s1_shifts)
    out = np.zeros_like(out_plane)
    for s in p.s2_shifts:
        coef = htransform(out_plane, s)
        pc = htransform(pilot, s)
        Q = q_for_subbands(qmap, g, s, p.q_radius) if qmap is not None else None

        def wien2(c, v, h):
            vs, ve = g.band(v)
            hs, he, _ = hsub(g.PW, h)
            s2 = f32(sub[v, h] ** 2 * p.pilot_beta)
            if Q is not None:
                s2 = s2 * Q[vs:ve, hs:he]
            pp = pc[vs:ve, hs:he]
            e = pp * pp if p.pilot_box is None else box_mean(pp * pp, *p.pilot_box)
            return (c * e / (e + s2)).astype(np.float32)
        out += hinverse(apply_per_subband(coef, g, wien2), s)
    return out / len(p.s2_shifts)


def spatial_luma(out_plane, g, est, p, qmap=None):
    """2-D shrinkage of the temporal output plane; returns the new plane."""
    _Q_MODE[0] = p.q_mode
    if p.spatial == 'two_stage':
        return spatial_two_stage(out_plane, g, est, p, qmap)
    sub = est['sub']
    acc = np.zeros_like(out_plane)
    for shift in range(p.shifts):
        coef = htransform(out_plane, shift)
        Q = q_for_subbands(qmap, g, shift, p.q_radius) if qmap is not None else None
        sn = sub.copy()
        if p.post_scale == 'ratio':
            # noise left after the temporal stage, per vertical band, from its finest subband
            for v in range(4):
                rows = g.valid_rows(v)
                m = mad(coef[np.ix_(rows, hvalid(g, 3, shift))])
                gv = min(1.0, max(0.05, m / sub[v, 3]))
                sn[v] *= gv
        if p.spatial == 'bayes':
            t = bayes_thresholds(coef, g, sn, p.ss)
            new = apply_per_subband(coef, g, lambda c, v, h: soft(c, t[v, h]))
        elif p.spatial == 'pilot':
            # stage 1: local Wiener (beta) -> pilot; stage 2: empirical Wiener from the pilot
            def wien1(c, v, h):
                s2 = f32(sn[v, h] ** 2 * p.wiener_beta)
                if Q is not None:
                    vs, ve = g.band(v)
                    hs, he, _ = hsub(g.PW, h)
                    s2 = s2 * Q[vs:ve, hs:he]
                m = box_mean(c * c, *p.wiener_box)
                sig = np.maximum(0, m - s2)
                return (c * sig / (sig + s2)).astype(np.float32)
            pil = apply_per_subband(coef, g, wien1)

            def wien2(c, v, h):
                vs, ve = g.band(v)
                hs, he, _ = hsub(g.PW, h)
                s2 = f32(sn[v, h] ** 2 * p.pilot_beta)
                if Q is not None:
                    s2 = s2 * Q[vs:ve, hs:he]
                pp = pil[vs:ve, hs:he]
                return (c * (pp * pp) / (pp * pp + s2)).astype(np.float32)
            new = apply_per_subband(coef, g, wien2)
        elif p.spatial == 'wiener':
            def wien(c, v, h):
                s2 = f32(sn[v, h] ** 2 * p.wiener_beta)
                if Q is not None:
                    vs, ve = g.band(v)
                    hs, he, _ = hsub(g.PW, h)
                    s2 = s2 * Q[vs:ve, hs:he]
                if p.box_in_field:
                    half = c.shape[0] // 2
                    m = np.concatenate([box_mean(c[:half] * c[:half], *p.wiener_box),
                                        box_mean(c[half:] * c[half:], *p.wiener_box)])
                else:
                    m = box_mean(c * c, *p.wiener_box)
                sig = np.maximum(0, m - s2)
                return (c * sig / (sig + s2)).astype(np.float32)
            new = apply_per_subband(coef, g, wien)
        else:
            raise ValueError(p.spatial)
        acc += hinverse(new, shift)
    return acc / p.shifts


def box_rows_cols(x, ry, rx):
    """Box mean over rows +-ry (axis 1, clipped) and columns +-rx (axis 0, clipped)."""
    return box_mean(x.T, ry, rx).T if False else box_mean(x, rx, ry)


def temporal_patch(centre, past, future, sigma, s, e, p, want_q):
    """Patch-weighted temporal mean of band rows [s, e) of every column:
    w_k = max(0, 1 - D_k / (kappa sigma^2))^wpow, D_k the box mean of (p_k - x0)^2."""
    x0 = centre[:, s:e].astype(np.float64)
    h2 = p.kappa * sigma * sigma
    num = x0.copy()
    den = np.ones_like(x0)
    sq = np.ones_like(x0)
    ry, rx = p.patch
    half = (e - s) // 2
    ws = []
    for pl in list(past) + list(future):
        pk = pl[:, s:e].astype(np.float64)
        d2 = (pk - x0) ** 2
        # box within each field half of the band
        D = np.empty_like(d2)
        if p.patch_pairs:
            for f in range(2):
                blk = d2[:, f * half:(f + 1) * half]
                pr = blk.reshape(blk.shape[0], half // 2, 2).sum(axis=2)       # pair sums
                # 4 rows: the pair and one row on each side (clamped)
                up = np.concatenate([blk[:, :1], blk[:, 1:-1:2]], axis=1)       # row 2i-1
                dn = np.concatenate([blk[:, 2::2], blk[:, -1:]], axis=1)        # row 2i+2
                tot = pr + up + dn
                if p.patch_pairs == 'block':
                    # columns in pairs too: the pair's two columns and one on each side
                    PWc = tot.shape[0]
                    cp = tot.reshape(PWc // 2, 2, -1).sum(axis=1)
                    left = np.concatenate([tot[:1], tot[1:-1:2]], axis=0)
                    right = np.concatenate([tot[2::2], tot[-1:]], axis=0)
                    t4 = (cp + left + right) / 16.0
                    D[:, f * half:(f + 1) * half] = np.repeat(np.repeat(t4, 2, axis=0), 2, axis=1)
                    continue
                tot = box_mean(tot, rx, 0) / 4.0
                D[:, f * half:(f + 1) * half] = np.repeat(tot, 2, axis=1)
        else:
            D[:, :half] = box_mean(d2[:, :half], rx, ry)
            D[:, half:] = box_mean(d2[:, half:], rx, ry)
        if p.dsub:
            D = np.maximum(0.0, D - p.dsub * 2.0 * sigma * sigma)
        w = np.maximum(0.0, 1.0 - D / h2) ** p.wpow
        ws.append(w)
        num += w * pk
        den += w
        sq += w * w
    if p.pix is not None:
        ref = x0 if p.pix_ref == 'centre' else num / den
        num = x0.copy()
        den = np.ones_like(x0)
        sq = np.ones_like(x0)
        t2 = (p.pix * sigma) ** 2
        for pl, w in zip(list(past) + list(future), ws):
            pk = pl[:, s:e].astype(np.float64)
            wp = np.maximum(0.0, 1.0 - (pk - ref) ** 2 / t2) ** 2
            w = w * wp
            num += w * pk
            den += w
            sq += w * w
    return (num / den).astype(np.float32), ((sq / (den * den)).astype(np.float32) if want_q else None)


def field_box(x, r):
    """Mean over (2r+1) x (2r+1) pixels of the same field (rows 2 apart), clipped at the edges."""
    out = np.empty_like(x, dtype=np.float64)
    for f in range(2):
        out[f::2] = box_mean(x[f::2].astype(np.float64), r, r)
    return out


def chroma_spatial(temp, ninv_low, ninv_res, sc, p, g, luma):
    """Local Wiener (Lee) on the temporally filtered chroma, per component, within fields."""
    out = temp.copy()
    crl, crr, _ = chroma_ratios()
    for c in (1, 2):
        x = temp[c].astype(np.float64)
        # noise variance of the full-scale chroma after the temporal means
        nv = (4 * sc) ** 2 * (crl ** 2 * ninv_low[c] + crr ** 2 * ninv_res[c])
        if p.chroma_spatial == 'lee':
            mu = field_box(x, p.c_radius)
            var = np.maximum(field_box(x * x, p.c_radius) - mu * mu, 0)
            nvb = field_box(nv, p.c_radius) * p.c_beta
            gain = np.maximum(var - nvb, 0) / np.maximum(var, 1e-9)
            y = mu + gain * (x - mu)
        out[c] = np.clip(np.rint(y), -32768, 32767)
    return out


# ------------------------------------------------------------------ frame

def adaptive_frame(dec, t, g, p, estim):
    n = len(dec)
    R = p.radius
    est = estim.estimate(t)
    band = est['band']
    k_coarse = p.k if p.k_coarse is None else p.k_coarse
    past, future = em.temporal_window(t, n, R)
    centre = dec[t][2]
    P = [dec[d][2] for d in past]
    Fu = [dec[d][2] for d in future]
    out = np.empty_like(centre)
    C = g.C
    want_q = p.noise_map
    qm = np.empty_like(centre) if want_q else None
    if p.temporal == 'patch':
        for v in range(4):
            s, e = g.band(v)
            out[:, s:e], qq = temporal_patch(centre, P, Fu, band[v], s, e, p, want_q)
            if want_q:
                qm[:, s:e] = qq
    else:
        out[:, :C // 8], q0 = coarse_flat(centre, P, Fu, k_coarse * band[0], C // 8, want_q)
        if want_q:
            qm[:, :C // 8] = q0
        for lev, v in ((3, 1), (2, 2), (1, 3)):
            b = C >> lev
            out[:, b:2 * b], qq = detail_flat(centre, P, Fu, p.k * band[v], b, 2 * b, want_q)
            if want_q:
                qm[:, b:2 * b] = qq
    if p.spatial != 'none':
        out = spatial_luma(out, g, est, p, qm)
    frames = em.lowband_window(t, n, R)
    lows = [d[0] for d in dec]
    ress = [d[1] for d in dec]
    ty = int(round(p.k_low * est['low']))
    sc = est['chroma']
    crl, crr, _ = chroma_ratios()
    t0c = int(round(p.kc * crl * sc))
    t1c = int(round(p.kc * crr * sc))
    low, ninv_low = lowband_flat(lows, t, frames, (ty, t0c, t0c), (4.0, 4.0, 4.0))
    res, ninv_res = lowband_flat(ress, t, frames, (0, t1c, t1c), (0.0, 4.0, 4.0))
    temp = np.clip(low + res, -32768, 32767)
    if p.chroma_spatial != 'none':
        temp = chroma_spatial(temp, ninv_low, ninv_res, sc, p, g, dec[t][2] if False else None)
    rec = em.reconstruct_luma(out, g)
    if p.luma_path == 'full':
        temp[0] = 0
    return em.write_output(rec, temp, g), est
