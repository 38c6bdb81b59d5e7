// The page: the file chooser and drop target, one row per stream, and the
// downloads. The decoding runs in a worker made from the script element
// "worker-source", so that the page also works opened straight from disk.
'use strict';
(() => {
  // Decoded WAV files kept for the players and downloads, least recently
  // used first; older ones are dropped beyond this many bytes.
  const CACHE_BUDGET_BYTES = 512 * 2 ** 20;

  const $ = (id) => document.getElementById(id);
  const workerUrl = URL.createObjectURL(
    new Blob([$('worker-source').textContent], { type: 'text/javascript' }),
  );
  let worker = null;
  let streams = [];
  let rows = [];
  let containerName = '';
  let nextJob = 1;
  let summary = '';
  const jobs = new Map();
  const cache = new Map();
  const loading = new Map();

  function setStatus(text, isError = false) {
    $('status').textContent = text;
    $('status').classList.toggle('error', isError);
  }

  // A worker is started with the page, so that its WebAssembly is compiled
  // before a container is chosen; each further container gets a new one,
  // which also ends whatever the old one was still decoding.
  let workerUsed = false;

  function startWorker() {
    if (worker) worker.terminate();
    workerUsed = false;
    for (const job of jobs.values()) job.reject(new Error('cancelled'));
    jobs.clear();
    loading.clear();
    for (const index of [...cache.keys()]) evict(index);
    worker = new Worker(workerUrl);
    worker.onmessage = (event) => onMessage(event.data);
    worker.onerror = (event) => setStatus(`The decoder stopped: ${event.message}`, true);
  }

  function onMessage(message) {
    const job = jobs.get(message.job);
    switch (message.type) {
      case 'ready':
        $('version').textContent = message.version;
        break;
      case 'streams':
        showStreams(message.streams);
        break;
      case 'measured':
        rows[message.index].querySelector('.duration').textContent = formatDuration(
          message.frames,
          streams[message.index].sampleRate,
        );
        break;
      case 'status':
        setStatus(message.text ? `${summary} ${message.text}` : summary);
        break;
      case 'progress':
        if (job) job.onProgress(message.fraction);
        break;
      case 'wav':
        if (job) job.onWav(message);
        break;
      case 'done':
        if (job) job.resolve();
        jobs.delete(message.job);
        break;
      case 'error':
        if (job) {
          job.reject(new Error(message.message));
          jobs.delete(message.job);
        } else {
          setStatus(message.message, true);
        }
        break;
    }
  }

  // Asks the worker for the WAV files of some streams; onWav gets each one.
  function decode(indexes, crc, onWav, onProgress) {
    return new Promise((resolve, reject) => {
      const job = nextJob++;
      jobs.set(job, { resolve, reject, onWav, onProgress });
      worker.postMessage({ type: 'decode', job, indexes, crc });
    });
  }

  function openFile(file) {
    containerName = file.name;
    streams = [];
    rows = [];
    $('streams').replaceChildren();
    $('all').hidden = true;
    summary = '';
    setStatus(`Reading ${file.name}…`);
    if (workerUsed) startWorker();
    workerUsed = true;
    worker.postMessage({ type: 'open', file });
  }

  function showStreams(list) {
    streams = list;
    const convertible = list.filter((s) => !s.error).length;
    summary =
      list.length === 0
        ? `${containerName}: no streams (the file is empty or not a container).`
        : `${containerName}: ${list.length} stream${list.length === 1 ? '' : 's'}.`;
    setStatus(summary);
    rows = list.map(makeRow);
    $('streams').replaceChildren(...rows);
    $('all').hidden = convertible === 0;
  }

  function channelText(count) {
    if (count === 1) return '1 (mono)';
    if (count === 2) return '2 (stereo)';
    return String(count);
  }

  function pad(value, digits) {
    return String(value).padStart(digits, '0');
  }

  function formatDuration(frames, sampleRate) {
    if (sampleRate === 0) return '–';
    const ms = Math.round((frames * 1000) / sampleRate);
    const hours = Math.floor(ms / 3600000);
    const minutes = Math.floor(ms / 60000) % 60;
    const seconds = Math.floor(ms / 1000) % 60;
    const head = hours > 0 ? `${hours}:${pad(minutes, 2)}` : String(minutes);
    return `${head}:${pad(seconds, 2)}.${pad(ms % 1000, 3)}`;
  }

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function fact(label, className, value) {
    const item = element('div');
    item.append(element('dt', '', label), element('dd', className, value));
    return item;
  }

  function makeRow(stream) {
    const row = element('li', 'stream');
    row.dataset.index = stream.index;
    const name = element('h2', 'name', stream.outputName);
    row.append(name);
    if (stream.fileName !== stream.outputName) {
      row.append(element('p', 'saved-as', `saved as ${stream.fileName}`));
    }
    const facts = element('dl', 'facts');
    facts.append(
      fact('Channels', 'channels', channelText(stream.channelCount)),
      fact('Sample rate', 'rate', `${stream.sampleRate} Hz`),
      fact('Duration', 'duration', stream.error ? '–' : '…'),
    );
    row.append(facts);
    if (stream.error) {
      row.classList.add('refused');
      row.append(element('p', 'message', stream.error));
      return row;
    }
    const controls = element('div', 'controls');
    const player = element('div', 'player');
    const audio = element('audio');
    audio.controls = true;
    audio.preload = 'none';
    // Until its stream is decoded the player has nothing to play, and takes no
    // clicks: a clear button over it decodes the stream on first use, then
    // gets out of the way and starts playing.
    const cover = element('button', 'cover');
    cover.type = 'button';
    cover.setAttribute('aria-label', `Play ${stream.fileName}`);
    cover.addEventListener('click', () => {
      getWav(stream.index).then(
        (entry) => {
          audio.src = entry.url;
          cover.hidden = true;
          audio.focus();
          audio.play().catch(() => {});
        },
        (error) => showRowError(stream.index, error),
      );
    });
    player.append(audio, cover);
    const button = element('button', 'download', 'Download');
    button.type = 'button';
    button.dataset.streamIndex = stream.index;
    button.title = `Save ${stream.fileName}`;
    button.addEventListener('click', () => {
      getWav(stream.index).then(
        (entry) => save(entry.blob, stream.fileName),
        (error) => showRowError(stream.index, error),
      );
    });
    controls.append(player, button);
    const progress = element('progress', 'progress');
    progress.max = 1;
    progress.hidden = true;
    row.append(controls, progress, element('p', 'message'));
    return row;
  }

  function showRowError(index, error) {
    if (error.message !== 'cancelled') rows[index].querySelector('.message').textContent = error.message;
  }

  // The stream's WAV file, decoded by the worker unless it is kept already.
  function getWav(index) {
    if (cache.has(index)) {
      const entry = cache.get(index);
      cache.delete(index);
      cache.set(index, entry);
      return Promise.resolve(entry);
    }
    if (loading.has(index)) return loading.get(index);
    const row = rows[index];
    const progress = row.querySelector('.progress');
    row.querySelector('.message').textContent = '';
    row.classList.add('busy');
    let result = null;
    const promise = decode(
      [index],
      false,
      (message) => (result = message),
      (fraction) => {
        progress.hidden = false;
        progress.value = fraction;
      },
    )
      .then(() => {
        const entry = { blob: result.blob, url: URL.createObjectURL(result.blob), size: result.size };
        cache.set(index, entry);
        trimCache(index);
        return entry;
      })
      .finally(() => {
        loading.delete(index);
        progress.hidden = true;
        row.classList.remove('busy');
      });
    loading.set(index, promise);
    return promise;
  }

  function trimCache(keep) {
    let total = 0;
    for (const entry of cache.values()) total += entry.size;
    for (const index of [...cache.keys()]) {
      if (total <= CACHE_BUDGET_BYTES) break;
      if (index === keep) continue;
      total -= cache.get(index).size;
      evict(index);
    }
  }

  function evict(index) {
    const entry = cache.get(index);
    cache.delete(index);
    const audio = rows[index] && rows[index].querySelector('audio');
    if (audio) {
      audio.pause();
      audio.removeAttribute('src');
      audio.load();
      rows[index].querySelector('.cover').hidden = false;
    }
    URL.revokeObjectURL(entry.url);
  }

  // Saves a Blob under fileName, through a URL of its own that outlives the
  // download's start.
  function save(blob, fileName) {
    const url = URL.createObjectURL(blob);
    const a = element('a');
    a.href = url;
    a.download = fileName;
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  async function downloadAll() {
    const button = document.querySelector('[data-download-all]');
    const progress = $('all-progress');
    button.disabled = true;
    progress.hidden = false;
    progress.value = 0;
    const entries = [];
    try {
      const indexes = streams.filter((s) => !s.error).map((s) => s.index);
      await decode(
        indexes,
        true,
        (message) => {
          const stream = streams[message.index];
          entries.push({ nameBytes: stream.fileNameBytes, size: message.size, crc: message.crc, data: message.blob });
        },
        (fraction) => (progress.value = fraction),
      );
      const zip = new Blob(ZorCore.zipParts(entries), { type: 'application/zip' });
      save(zip, `${containerName.replace(/\.[^.]*$/, '') || 'streams'}.zip`);
    } catch (error) {
      if (error.message !== 'cancelled') setStatus(error.message, true);
    } finally {
      button.disabled = false;
      progress.hidden = true;
    }
  }

  startWorker();
  $('file').addEventListener('change', (event) => {
    if (event.target.files.length > 0) openFile(event.target.files[0]);
  });
  document.querySelector('[data-download-all]').addEventListener('click', downloadAll);
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    $('drop').classList.add('over');
  });
  document.addEventListener('dragleave', () => $('drop').classList.remove('over'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    $('drop').classList.remove('over');
    if (event.dataTransfer.files.length > 0) openFile(event.dataTransfer.files[0]);
  });
})();
