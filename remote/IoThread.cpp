#include "IoThread.h"

#include "IoContext.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

#include <thread>

struct IoThread::Impl
{
    // Only this thread runs the context.
    boost::asio::io_context context { 1 };
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keepRunning { context.get_executor() };
    std::thread thread;
};

struct IoThreadAccess
{
    static boost::asio::io_context& context (IoThread& thread) { return thread.impl->context; }
};

IoThread::IoThread()
    : impl (std::make_unique<Impl>())
{
    impl->thread = std::thread ([this]
        { impl->context.run(); });
}

IoThread::~IoThread()
{
    // Work already posted still runs (closing sockets, say); then run() returns.
    impl->keepRunning.reset();
    boost::asio::post (impl->context, [this]
        { impl->context.stop(); });
    impl->thread.join();
}

void IoThread::post (std::function<void()> work)
{
    boost::asio::post (impl->context, std::move (work));
}

bool IoThread::isThisThread() const noexcept
{
    return impl->thread.get_id() == std::this_thread::get_id();
}

boost::asio::io_context& getIoContext (IoThread& thread)
{
    return IoThreadAccess::context (thread);
}
