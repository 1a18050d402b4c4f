/*
 * Supplies the default launcher, which runs the compiled-in path without extra environment.
 */
#include "CorvelLauncher.h"

#ifndef CORVEL_APP_PATH
#error "CORVEL_APP_PATH must name the Corvel executable"
#endif

CorvelLauncher CorvelLauncher::native()
{
    return { { CORVEL_APP_PATH }, {} };
}
