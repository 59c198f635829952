"""The processor's reciprocal estimate (rcpss) for numpy arrays."""
import ctypes
import os
import numpy as np

_lib = ctypes.CDLL(os.environ.get('NOCTAVEL_RCP_LIB', '/work/scratch/adaptive/librcp.so'))
_lib.rcp_array.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]


def rcp(x):
    x = np.ascontiguousarray(x, np.float32)
    out = np.empty_like(x)
    _lib.rcp_array(x.ctypes.data, out.ctypes.data, x.size)
    return out
