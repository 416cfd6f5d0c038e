/*
 * Checks DecoderThreads in two ways: threadsFor maps a core count to a decoder thread count, and
 * after install() a libav video decoder that decodebin creates inside a real pipeline carries that
 * count in its max-threads property. initTestCase makes the clip fixture with PlayerMedia::make
 * before any test reads it. The pipeline test calls install() before parsing the pipeline, so the
 * count can be applied when decodebin adds its decoder, and it reads the property only once the
 * pipeline has reached PAUSED.
 */
#include "PlayerMedia.h"
#include "platform/DecoderThreads.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <gst/gst.h>

#include <cstring>
#include <memory>
#include <thread>

namespace {

// Deleter for std::unique_ptr. It moves the pipeline to NULL before dropping the reference,
// because a GStreamer pipeline must be stopped before it is freed. This way an early QVERIFY
// return still shuts the pipeline down.
struct Unref {
    void operator()(GstElement* pipeline) const {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
};

// The libav video decoder somewhere inside `bin` (with a reference), or null.
GstElement* findVideoDecoder(GstBin* bin) {
    GstElement* found = nullptr;
    // A recursive walk is needed because decodebin places its decoder inside itself, not in the
    // top-level pipeline.
    GstIterator* it = gst_bin_iterate_recurse(bin);
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* element = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(element);
        const gchar* klass = factory ? gst_element_factory_get_metadata(
                                           factory, GST_ELEMENT_METADATA_KLASS)
                                     : nullptr;
        // Both checks are needed. The avdec_ prefix alone would also match libav audio decoders,
        // so the Video class metadata narrows the match. The extra reference keeps the element
        // alive after the iterator releases its item.
        if (factory && g_str_has_prefix(GST_OBJECT_NAME(factory), "avdec_") && klass &&
            std::strstr(klass, "Video"))
            found = GST_ELEMENT(gst_object_ref(element));
        // Clears the GValue's hold on the element before gst_iterator_next fills it again.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

} // namespace

class TestDecoderThreads : public QObject {
    Q_OBJECT

    QTemporaryDir m_media;

private slots:
    void initTestCase() {
        gst_init(nullptr, nullptr);
        QVERIFY(m_media.isValid());
        QVERIFY2(PlayerMedia::make(m_media.path(), 2), "ffmpeg could not make the fixtures");
    }

    // Up to four cores the count equals the core count, and above four it stays at 4. An unknown
    // count of 0 also gets 4.
    void threadsFor_data() {
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("threads");
        QTest::newRow("one core") << 1 << 1;
        QTest::newRow("two cores") << 2 << 2;
        QTest::newRow("four cores") << 4 << 4;
        QTest::newRow("eight cores") << 8 << 4;
        QTest::newRow("sixty-four cores") << 64 << 4;
        QTest::newRow("not known") << 0 << 4;
    }
    void threadsFor() {
        QFETCH(int, cores);
        QFETCH(int, threads);
        QCOMPARE(DecoderThreads::threadsFor(cores), threads);
    }

    // The decoder that decodebin picks for a lesson's H.264 has the count by the time the
    // pipeline has its first picture; left alone it takes one thread per core (0, "auto").
    void aDecoderPickedForALessonGetsTheCount() {
        QVERIFY(DecoderThreads::install());
        const QString file = QDir(m_media.path()).filePath(QStringLiteral("clip.mp4"));
        GError* error = nullptr;
        std::unique_ptr<GstElement, Unref> pipeline(gst_parse_launch(
            QStringLiteral("filesrc location=\"%1\" ! qtdemux name=demux demux.video_0 ! queue ! "
                           "decodebin ! fakesink")
                .arg(file)
                .toUtf8()
                .constData(),
            &error));
        QVERIFY2(pipeline && !error, error ? error->message : "no pipeline");
        QVERIFY(gst_element_set_state(pipeline.get(), GST_STATE_PAUSED) !=
                GST_STATE_CHANGE_FAILURE);
        // PAUSED is only reached after preroll, so by then decodebin has plugged its decoder. The
        // 30-second limit bounds a slow machine.
        QCOMPARE(gst_element_get_state(pipeline.get(), nullptr, nullptr, 30 * GST_SECOND),
                 GST_STATE_CHANGE_SUCCESS);

        GstElement* decoder = findVideoDecoder(GST_BIN(pipeline.get()));
        QVERIFY2(decoder, "no libav video decoder was picked");
        // Starts at -1, so a failed property read makes the comparison fail instead of matching by
        // chance.
        int threads = -1;
        g_object_get(decoder, "max-threads", &threads, nullptr);
        gst_object_unref(decoder);
        // The expected value comes from threadsFor itself. hardware_concurrency returns 0 when the
        // core count is unknown, which is the "not known" row.
        QCOMPARE(threads, DecoderThreads::threadsFor(int(std::thread::hardware_concurrency())));
    }
};

// Runs on QCoreApplication, since GStreamer here needs no widgets.
QTEST_GUILESS_MAIN(TestDecoderThreads)
#include "tst_decoderthreads.moc"
