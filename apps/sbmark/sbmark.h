/* The viewer's main function.
 *
 * SDL_main(argc, argv) runs the whole experiment and returns 0 at the normal
 * end, 1 when the run could not start or a screen could not be loaded; Escape
 * and a quit request (closing the window, SIGTERM, SIGINT) write the
 * outputRand log, close the output log and end the process with status 0.
 * The program entry calls it with the
 * process arguments and exits with its result.
 */
#ifndef QEL_APPS_SBMARK_SBMARK_H
#define QEL_APPS_SBMARK_SBMARK_H

#ifdef __cplusplus
extern "C" {
#endif

int SDL_main(int argc, char** argv);

#ifdef __cplusplus
}
#endif

#endif /* QEL_APPS_SBMARK_SBMARK_H */
