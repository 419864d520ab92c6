/* What the two test barometers, uhid and USB, have in common: the report
 * descriptor (one feature report of eight bytes without a report number,
 * as the real one), their report bytes on the command line, the request
 * log, and ending on SIGTERM or SIGINT. */
#pragma once

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define DATA_BYTES 8

/* clang-format off */
static const unsigned char BarometerDescriptor[] = {
    0x06, 0x00, 0xFF, /* usage page: vendor defined */
    0x09, 0x01,       /* usage 1 */
    0xA1, 0x01,       /* collection: application */
    0x09, 0x02,       /*   usage 2 */
    0x15, 0x00,       /*   logical minimum 0 */
    0x26, 0xFF, 0x00, /*   logical maximum 255 */
    0x75, 0x08,       /*   8 bits */
    0x95, DATA_BYTES, /*   8 of them */
    0xB1, 0x02,       /*   feature: data, variable, absolute */
    0xC0,             /* end of collection */
};
/* clang-format on */

/* Eight hex bytes, as --report and the control file give them. */
static int ParseBytes(const char* text, unsigned char* out) {
  for (int i = 0; i < DATA_BYTES; ++i) {
    char* end = NULL;
    const unsigned long value = strtoul(text, &end, 16);
    if (end == text || value > 0xFF) return 0;
    out[i] = (unsigned char)value;
    text = end;
  }
  return 1;
}

/* Seconds on the monotonic clock. */
static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* One line "get SECONDS" per GET_REPORT, for tests that time the requests. */
static void LogRequest(const char* path) {
  if (!path) return;
  FILE* log = fopen(path, "a");
  if (!log) return;
  fprintf(log, "get %.3f\n", Now());
  fclose(log);
}

static volatile sig_atomic_t Stop;
static void OnSignal(int signal) {
  (void)signal;
  Stop = 1;
}

/* SIGTERM and SIGINT set Stop, without SA_RESTART: the wait must return. */
static void CatchStopSignals(void) {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnSignal;
  sigaction(SIGTERM, &action, NULL);
  sigaction(SIGINT, &action, NULL);
}

/* A signal between the test of Stop and the wait would leave the wait
 * without end: the two are held back, and *waiting is the mask for ppoll
 * that lets them in. */
static void HoldStopSignals(sigset_t* waiting) {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGTERM);
  sigaddset(&held, SIGINT);
  sigprocmask(SIG_BLOCK, &held, waiting);
}
