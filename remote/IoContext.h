#pragma once

#include "IoThread.h"

#include <boost/asio/io_context.hpp>

/**
    The context IoThread runs, for remote/'s own .cpp files alone: no public
    header of remote/ includes this one, so Asio stays out of the rest of
    Corvel.
*/
boost::asio::io_context& getIoContext (IoThread& thread);
