/* The maker's rights notice shared by every program of the suite. The texts have
 * no line ends of their own: each program writes those around them as its texts
 * say. The console banners print ZARVEL_COPYRIGHT on one line; the quota
 * dialog's about box shows the two parts on two lines. */
#ifndef ZARVEL_BANNER_H_
#define ZARVEL_BANNER_H_

#define ZARVEL_COPYRIGHT_HOLDER "Copyright (C) 1996-1999 Tarnwick Software."
#define ZARVEL_RIGHTS_RESERVED "All rights reserved."
#define ZARVEL_COPYRIGHT ZARVEL_COPYRIGHT_HOLDER " " ZARVEL_RIGHTS_RESERVED

#endif /* ZARVEL_BANNER_H_ */
