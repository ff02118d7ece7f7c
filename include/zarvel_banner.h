/* The copyright line shared by the banners of every program of the suite. It has
 * no line ends of its own: each banner writes those around it as its program's
 * texts say. */
#ifndef ZARVEL_BANNER_H_
#define ZARVEL_BANNER_H_

#define ZARVEL_COPYRIGHT "Copyright (C) 1996-1999 Tarnwick Software. All rights reserved."

#endif /* ZARVEL_BANNER_H_ */
