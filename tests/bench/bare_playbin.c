/* The bare pipeline the player benchmarks compare with: GStreamer's playbin on its own, with
 * its default audio sink and a fake video sink. For each address read from standard input (one
 * per line) it builds a new playbin, sets it playing and prints the milliseconds from the start
 * of the build to the first video frame handed to the sink ("ms 123.4"), or "error TEXT"; then
 * it tears the pipeline down. GStreamer is initialised once, before the first address, as in a
 * running program. Not a test. */
#include <gst/gst.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>

static _Atomic gint64 first_frame_us;

static void on_handoff(GstElement *sink, GstBuffer *buffer, GstPad *pad, gpointer data) {
  (void)sink; (void)buffer; (void)pad; (void)data;
  gint64 none = 0;
  atomic_compare_exchange_strong(&first_frame_us, &none, g_get_monotonic_time());
}

static void play(const char *uri) {
  atomic_store(&first_frame_us, 0);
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
  const gint64 frame = atomic_load(&first_frame_us);
  gst_element_set_state(playbin, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(playbin);
  if (frame)
    printf("ms %.1f\n", (frame - start) / 1000.0);
  else
    printf("error %s\n", error);
}

int main(int argc, char **argv) {
  gst_init(&argc, &argv);
  char line[4096];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\r\n")] = 0;
    if (line[0])
      play(line);
    fflush(stdout);
  }
  return 0;
}
