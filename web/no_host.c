/* The module runs with no host: it imports nothing. lhasa's code for files and the C
 * library's printing of errors name three calls that would reach one (writing to, seeking
 * in and closing a file); the readers never make them, as they read archives from memory
 * and print nothing. Defined here, those calls answer that no such file is open, and the
 * module needs no import for them. */
#include <stdint.h>

#define WASI_ERRNO_BADF 8 /* the file descriptor is not open */

int32_t __imported_wasi_snapshot_preview1_fd_write(int32_t fd, int32_t iovs, int32_t count,
                                                   int32_t written) {
    (void)fd, (void)iovs, (void)count, (void)written;
    return WASI_ERRNO_BADF;
}

int32_t __imported_wasi_snapshot_preview1_fd_seek(int32_t fd, int64_t offset, int32_t whence,
                                                  int32_t position) {
    (void)fd, (void)offset, (void)whence, (void)position;
    return WASI_ERRNO_BADF;
}

int32_t __imported_wasi_snapshot_preview1_fd_close(int32_t fd) {
    (void)fd;
    return WASI_ERRNO_BADF;
}
