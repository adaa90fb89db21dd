/* How many threads the library's heavy operations use.
 *
 * By default the library works on the caller's thread alone and creates no
 * thread.  A program that asks for more lets the large matrix products
 * (every form of mat_mul and imat_mul, cmat_new_mul, mat_cov),
 * mat_filter_fir, the separable 2D transform (with a library wavelet
 * inside) and the long Fourier transforms (with the chirp method and the FFT
 * convolutions built on them) share their work among that many threads.
 *
 * Threads never change a result: the work is split by outputs (tiles of a
 * product, rows of a filtered image, rows or columns of a 2D transform,
 * batches of columns and runs of rows of a long Fourier transform), so every
 * output element is computed by one thread with exactly the operations and
 * the order of the one-thread path.  Any thread count gives the same
 * bits.  Sums whose order would depend on the split (vector and matrix sums,
 * statistics, histograms, entropies) stay on one thread, as do small inputs,
 * where starting threads would cost more than it saves.
 *
 * The environment variable QEL_THREADS gives the first count without
 * rebuilding: a whole number from 0 to 1024, read once, at the first use; an
 * empty value is the same as none, and any other value gives a warning and is
 * ignored.  A call to qel_set_threads replaces it.
 *
 * Calls from several threads of the caller's own are safe, also while
 * another thread changes the count.  The threads working for the library at
 * any moment are the callers plus at most (count - 1) helpers shared by all of
 * them: a call made while the helpers are busy, or from inside a parallel
 * region of the caller's own OpenMP, runs with fewer (at worst on its
 * caller's thread alone), with the same result.  (The thread runtime keeps
 * the helpers it made for a caller's thread parked until that thread exits;
 * they only wait.)  A child process made by
 * fork() after the library used several threads runs the library on its
 * calling thread alone (the thread runtime cannot be used there).  A library
 * built without thread support (QEL_OPENMP=OFF) always runs on the caller's
 * thread.
 */
#ifndef QEL_CONTAINERS_THREADS_H
#define QEL_CONTAINERS_THREADS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Sets the thread count: n threads (1: the caller's alone), 0: one per core
 * the process may run on (its CPU affinity, sched_getaffinity), counted at
 * this call.  A value below 0 or above 1024 gives a warning and changes
 * nothing. */
void qel_set_threads(int n);

/* The number of threads an operation may use: the count set (0 resolved to
 * the cores), 1 when the library was built without thread support. */
int qel_threads(void);

#ifdef __cplusplus
}
#endif

#endif /* QEL_CONTAINERS_THREADS_H */
