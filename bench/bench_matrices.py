"""The 500 x 499 matrices of the dsvd benchmarks, from one seed: a dense one
(entries uniform in [-1, 1]) and one with about 5 % of its entries non-zero
(the same distribution, each entry kept with probability 0.05). Written by
dsvd_oracle.write_hb in E26.17, they are 8.60 MB and 0.44 MB."""

import numpy as np

SEED = 500499


def dense_and_sparse():
    """(dense, sparse), both 500 x 499."""
    rng = np.random.default_rng(SEED)
    dense = rng.uniform(-1, 1, (500, 499))
    sparse = rng.uniform(-1, 1, (500, 499)) * (rng.uniform(0, 1, (500, 499)) < 0.05)
    return dense, sparse
