#pragma once

// Thread starts that the system refuses, played by a pthread_create that
// this test executable defines in place of the C library's (the libraries
// reach it through std::thread): armed, it fails with EAGAIN, as the system
// does when it is out of threads or memory; otherwise it forwards.
//
// Only starts made by the thread that armed it fail, so threads that Qt or a
// simulated device start on threads of their own are never hit.
void FailNextThreadStarts(int count);

// Armed failures not yet handed out; disarms them.
int DisarmThreadStartFailures();
