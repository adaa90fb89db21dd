/* The version of libqel, as the headers know it (QEL_VERSION_*) and as the
 * linked library reports it (qel_version()).  A program built against one
 * version's headers and run with another shared library can compare them.
 *
 * The three numbers below are the only place the version is written: the
 * build reads them for the project's version, the shared library's soname
 * and the package files. */
#ifndef QEL_VERSION_H
#define QEL_VERSION_H

#define QEL_VERSION_MAJOR 1
#define QEL_VERSION_MINOR 0
#define QEL_VERSION_PATCH 0

/* "major.minor.patch", spelled from the three numbers. */
#define QEL_VERSION_TEXT_(x) #x
#define QEL_VERSION_TEXT(x) QEL_VERSION_TEXT_(x)
#define QEL_VERSION_STRING                                                      \
  QEL_VERSION_TEXT(QEL_VERSION_MAJOR) "." QEL_VERSION_TEXT(QEL_VERSION_MINOR) "." \
  QEL_VERSION_TEXT(QEL_VERSION_PATCH)

#ifdef __cplusplus
extern "C" {
#endif

/* "major.minor.patch" of the library this program runs with. */
const char* qel_version(void);

#ifdef __cplusplus
}
#endif

#endif /* QEL_VERSION_H */
