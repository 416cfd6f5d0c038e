/* The bare pipeline the player benchmarks compare with: GStreamer's playbin on its own, with
 * its default audio sink and a fake video sink. For each line read from standard input, an
 * address and optionally a number of milliseconds to go on playing after the first frame
 * ("URL [HOLD_MS]"), it builds a new playbin, sets it playing, plays on for HOLD_MS after the
 * first video frame handed to the sink, tears the pipeline down and prints the milliseconds from
 * the start of the build to that first frame and the process's minor page faults in that time
 * ("ms 123.4 faults 5678"), or "error TEXT". GStreamer is initialised once, before the first
 * address, as in a running program. Not a test. */
#include <gst/gst.h>
#include <stdatomic.h>
#include <sys/resource.h>
#include <stdio.h>
#include <string.h>

static _Atomic gint64 first_frame_us;
static _Atomic long first_frame_faults;

static long minor_faults(void) {
  struct rusage usage;
  return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_minflt : 0;
}

static void on_handoff(GstElement *sink, GstBuffer *buffer, GstPad *pad, gpointer data) {
  (void)sink; (void)buffer; (void)pad; (void)data;
  gint64 none = 0;
  const long faults = minor_faults();
  if (atomic_compare_exchange_strong(&first_frame_us, &none, g_get_monotonic_time()))
    atomic_store(&first_frame_faults, faults);
}

static void play(const char *uri, gint64 hold_us) {
  atomic_store(&first_frame_us, 0);
  const long faults = minor_faults();
  const gint64 start = g_get_monotonic_time();
  GstElement *playbin = gst_element_factory_make("playbin", NULL);
  GstElement *sink = gst_element_factory_make("fakesink", NULL);
  if (!playbin || !sink) {
    printf("error playbin or fakesink missing\n");
    return;
  }
  g_object_set(sink, "sync", TRUE, "signal-handoffs", TRUE, NULL);
  g_signal_connect(sink, "preroll-handoff", G_CALLBACK(on_handoff), NULL);
  g_signal_connect(sink, "handoff", G_CALLBACK(on_handoff), NULL);
  g_object_set(playbin, "uri", uri, "video-sink", sink, NULL);
  GstBus *bus = gst_element_get_bus(playbin);
  gst_element_set_state(playbin, GST_STATE_PLAYING);
  const gint64 deadline = start + 60 * G_USEC_PER_SEC;
  char error[512] = "";
  while (atomic_load(&first_frame_us) == 0 && !error[0]) {
    if (g_get_monotonic_time() > deadline) {
      snprintf(error, sizeof error, "no frame in 60 s");
      break;
    }
    GstMessage *message =
        gst_bus_timed_pop_filtered(bus, 2 * GST_MSECOND, GST_MESSAGE_ERROR | GST_MESSAGE_EOS);
    if (!message)
      continue;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
      GError *e = NULL;
      gst_message_parse_error(message, &e, NULL);
      snprintf(error, sizeof error, "%s", e ? e->message : "unknown");
      g_clear_error(&e);
    } else {
      snprintf(error, sizeof error, "end of stream before a frame");
    }
    gst_message_unref(message);
  }
  /* Plays on, as a student watches before closing the lesson. */
  while (!error[0] && hold_us > 0 && atomic_load(&first_frame_us) &&
         g_get_monotonic_time() < atomic_load(&first_frame_us) + hold_us) {
    GstMessage *message =
        gst_bus_timed_pop_filtered(bus, 10 * GST_MSECOND, GST_MESSAGE_ERROR | GST_MESSAGE_EOS);
    if (!message)
      continue;
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR)
      snprintf(error, sizeof error, "error while playing on");
    gst_message_unref(message);
    break;
  }
  const gint64 frame = atomic_load(&first_frame_us);
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(playbin);
  if (frame && !error[0])
    printf("ms %.1f faults %ld\n", (frame - start) / 1000.0,
           atomic_load(&first_frame_faults) - faults);
  else
    printf("error %s\n", error);
}

int main(int argc, char **argv) {
  gst_init(&argc, &argv);
  char line[4096];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = 0;
    char *hold = strchr(line, ' ');
    if (hold)
      *hold++ = 0;
    if (line[0])
      play(line, hold ? g_ascii_strtoll(hold, NULL, 10) * 1000 : 0);
    fflush(stdout);
  }
  return 0;
}
