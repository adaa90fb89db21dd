/* A header of the consuming project with the same name as one of libqel's. */
#ifndef CONSUMER_IO_H
#define CONSUMER_IO_H
#define CONSUMER_OWN_IO 1
#endif
