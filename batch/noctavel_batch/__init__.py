"""noctavel-batch: the noctavel denoiser over a Dask cluster.

A clip is cut into frame ranges; each range is one task that runs the noctavel
binary on a worker with --frames A:B, writing a lossless part on storage every
worker sees. The client joins the parts in order: consecutive ranges of the
tool join into the output of one whole run.
"""

__version__ = "0.1.0"
