/* A small object model: records with method slots and run-time type tags.
 *
 * A class is a plain record.  A derived record begins with its parent's
 * record (the member `base`), so a pointer to an object is also a valid
 * pointer to each of its ancestor classes.  The first field every class adds
 * is its magic word, which its constructor sets to the class's tag; an object
 * therefore carries the magic word of every class it belongs to, each at a
 * fixed position, and `type` holds the tag of its most-derived class.
 *
 * Every object holds its own method slots (no shared table).  An object is
 * one heap block; it is deleted by calling its `destructor` slot with the
 * object, which releases what the object owns and then the block.
 *
 * Code outside the library checks the class of an object before using it:
 *
 *   qel_transform2D_t* t = QEL_CAST(qel_transform2D_t, object);
 *   mat coefficients = t->transform(t, image);
 *   QEL_CAST(qel_object_t, object)->destructor(object);
 *
 * A failed check writes
 *   "*** fatal error ***:<file>:<line>: object <address> is not of type <class>"
 * to standard error, with the caller's file and line, and aborts.  A program
 * that names itself instead of its source file writes
 * QEL_CAST_IN("program", T, object).  The check works the same from C and
 * from C++.
 */
#ifndef QEL_TRANSFORMS_OBJECT_H
#define QEL_TRANSFORMS_OBJECT_H

#include <stddef.h>
#include <stdint.h>

#include "../containers/mat.h"
#include "../containers/vec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Class tags ---- */

#define qel_object_t_tag 0x81e73650u
#define qel_transform_t_tag 0xaa709ce4u
#define qel_transform2D_t_tag 0x46e2af32u
#define qel_wavelet_t_tag 0x8ba63118u
#define qel_wavelet2D_t_tag 0xe5c8ef1au
#define qel_separable2D_t_tag 0x299270ffu
#define qel_convolutional_code_t_tag 0x93f58bf7u

/* ---- The root class ---- */

typedef struct qel_object_t {
  uint32_t type;                  /* tag of the most-derived class */
  uint32_t magic;                 /* qel_object_t_tag */
  void (*destructor)(void* self); /* releases the object; free for a bare object */
} qel_object_t;

/* ---- Transforms of double vectors ---- */

typedef struct qel_transform_t {
  qel_object_t base;
  uint32_t magic; /* qel_transform_t_tag */
  /* A new vector owned by the caller; the input is not changed. */
  vec (*transform)(void* self, vec input);
  vec (*itransform)(void* self, vec coefficients);
  /* Replaces an input length by the length of the output of transform. */
  void (*get_output_size)(void* self, int* length);
  /* Fixes the working length (0 releases the working storage). */
  void (*set_size)(void* self, int length);
  /* Stores the working length, 0 when none is fixed. */
  void (*get_size)(void* self, int* length);
} qel_transform_t;

/* ---- Transforms of double matrices ---- */

typedef struct qel_transform2D_t {
  qel_object_t base;
  uint32_t magic; /* qel_transform2D_t_tag */
  mat (*transform)(void* self, mat input);
  mat (*itransform)(void* self, mat coefficients);
  void (*get_output_size)(void* self, int* width, int* height);
  /* Fixes the working size; (0, 0) releases the working storage. */
  void (*set_size)(void* self, int width, int height);
  void (*get_size)(void* self, int* width, int* height);
} qel_transform2D_t;

/* ---- Checked cast ---- */

/* Returns object when the 32-bit word at byte offset magic_offset in it
 * equals tag.  Otherwise (a null object included) writes the fatal message
 * with unit, line, the object's address and class_name to standard error and
 * aborts.  Use it through QEL_CAST. */
void* __qel_object_check(void* object, size_t magic_offset, uint32_t tag, const char* class_name,
                         const char* unit, int line);

/* The object as a pointer to class T, after checking T's magic word; a
 * failure names `unit` (a string) and the caller's line.  Programs pass
 * their own name.
 * REQUIRES: T is a class of this model, with T##_tag defined. */
#define QEL_CAST_IN(unit, T, object) \
  ((T*)__qel_object_check((void*)(object), offsetof(T, magic), T##_tag, #T, (unit), __LINE__))

/* The same, naming the caller's source file. */
#define QEL_CAST(T, object) QEL_CAST_IN(__FILE__, T, object)

#ifdef __cplusplus
}
#endif

#endif /* QEL_TRANSFORMS_OBJECT_H */
