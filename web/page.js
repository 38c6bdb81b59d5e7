// The page: the file and folder choosers and the drop target, a section per
// container with a row per stream, the players, the overviews and the
// downloads. The work runs in a worker made from the script element
// "worker-source", so that the page also works opened straight from disk.
'use strict';
(() => {
  // Decoded WAV files kept for the players and downloads, least recently
  // used first; older ones are dropped beyond this many bytes.
  const CACHE_BUDGET_BYTES = 512 * 2 ** 20;
  // A row that comes into view gets its overview when decoding it means
  // decoding at most this much of its container.
  const IN_VIEW_PAYLOAD_BYTES = 32 * 2 ** 20;
  const MAX_OVERVIEW_COLUMNS = 2048;
  const CONTAINER_NAME = /_ZOR\.DAT$/i;
  const NO_STREAMS = 'no streams (the file is empty or not a container)';
  const byLabel = (a, b) => (a.label < b.label ? -1 : a.label > b.label ? 1 : 0);
  // Whether a container has a stream the converter converts.
  const hasConvertible = (c) => c.streams && c.streams.some((s) => !s.error);

  const $ = (id) => document.getElementById(id);
  const workerUrl = URL.createObjectURL(
    new Blob([$('worker-source').textContent], { type: 'text/javascript' }),
  );
  const downloadAllButton = document.querySelector('[data-download-all]');
  let worker = null;
  let workerUsed = false;
  // Per container, in the order given: { name, section, streams, rows,
  // folderBytes, counted, message }.
  let containers = [];
  let nextJob = 1;
  const jobs = new Map();
  const cache = new Map();
  const loading = new Map();
  let inView = new Map();
  let inViewTimer = 0;

  function setStatus(text, isError = false) {
    $('status').textContent = text;
    $('status').classList.toggle('error', isError);
  }

  function element(tag, className, text) {
    const e = document.createElement(tag);
    if (className) e.className = className;
    if (text !== undefined) e.textContent = text;
    return e;
  }

  const plural = (count, word) => `${count} ${word}${count === 1 ? '' : 's'}`;

  // A worker is started with the page, so that its WebAssembly is compiled
  // before a container is chosen; each further choice gets a new one, which
  // also ends whatever the old one was still doing.
  function startWorker() {
    if (worker) worker.terminate();
    workerUsed = false;
    for (const job of jobs.values()) job.reject(new Error('cancelled'));
    jobs.clear();
    loading.clear();
    for (const key of [...cache.keys()]) evict(key);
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
      case 'container':
        showContainer(message);
        break;
      case 'frames':
        showFrames(message);
        break;
      case 'counted':
        containers[message.container].counted = true;
        updateSummary();
        break;
      case 'overview':
        drawOverview(message);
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

  // Asks the worker for the WAV files of some streams of a container;
  // onWav gets each one.
  function decode(container, indexes, { crc = false, background = false, onWav, onProgress = () => {} }) {
    return new Promise((resolve, reject) => {
      const job = nextJob++;
      jobs.set(job, { resolve, reject, onWav, onProgress });
      worker.postMessage({ type: 'decode', job, container, indexes, crc, background, columns: overviewColumns() });
    });
  }

  // One overview column per device pixel of the overview's width.
  function overviewColumns() {
    const wave = [...document.querySelectorAll('.wave')].find((w) => w.clientWidth > 0);
    const width = wave ? wave.clientWidth : Math.min(window.innerWidth, 800);
    return Math.max(1, Math.min(MAX_OVERVIEW_COLUMNS, Math.round(width * (window.devicePixelRatio || 1))));
  }

  // The files chosen or dropped, in the order given.
  function openFiles(files) {
    if (files.length === 0) {
      setStatus('No *_ZOR.DAT file there.', true);
      return;
    }
    if (workerUsed) startWorker();
    workerUsed = true;
    observer.disconnect();
    inView = new Map();
    containers = files.map(({ file, label }, index) => ({ name: file.name, label, index, section: null }));
    $('containers').replaceChildren();
    showDownloadAll();
    setStatus(`Reading ${files.length === 1 ? files[0].file.name : plural(files.length, 'container')}…`);
    worker.postMessage({ type: 'open', files: files.map(({ file }) => file) });
  }

  function updateSummary() {
    const shown = containers.filter((c) => c.streams);
    if (shown.length < containers.length) return;
    const streams = shown.reduce((sum, c) => sum + c.streams.length, 0);
    const what = containers.length === 1 ? containers[0].name : plural(containers.length, 'container');
    const counting = containers.some((c) => !c.counted) ? ' Measuring durations…' : '';
    const failed = containers.find((c) => c.message);
    if (failed) setStatus(`${failed.name}: ${failed.message}`, true);
    else if (streams === 0 && containers.length === 1) setStatus(`${what}: ${NO_STREAMS}.`);
    else setStatus(`${what}: ${plural(streams, 'stream')}.${counting}`);
  }

  function showDownloadAll() {
    $('all').hidden = !containers.some(hasConvertible);
  }

  function showContainer({ container: index, streams, readError, folderBytes }) {
    const c = containers[index];
    Object.assign(c, { streams, folderBytes, message: readError, rows: [] });
    const section = element('section', 'container');
    section.dataset.containerIndex = index;
    section.dataset.containerName = c.name;
    const details = element('details');
    details.open = true;
    const summary = element('summary');
    const heading = element('h2', 'container-name', c.label);
    heading.id = `container-${index}`;
    section.setAttribute('aria-labelledby', heading.id);
    const count = streams.length === 0 ? NO_STREAMS : plural(streams.length, 'stream');
    summary.append(heading, element('span', 'count', count));
    details.append(summary);
    if (readError) details.append(element('p', 'message', readError));
    const list = element('ol', 'streams');
    c.rows = streams.map((stream) => makeRow(index, stream));
    list.append(...c.rows);
    details.append(list);
    section.append(details);
    c.section = section;
    // Sections in the order given, whichever is read first.
    const after = containers.slice(0, index).reverse().find((other) => other.section);
    if (after) after.section.after(section);
    else $('containers').prepend(section);
    c.rows.forEach((row) => observer.observe(row));
    updateSummary();
    showDownloadAll();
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

  function fact(label, className, value) {
    const item = element('div');
    item.append(element('dt', '', label), element('dd', className, value));
    return item;
  }

  function makeRow(container, stream) {
    const row = element('li', 'stream');
    row.dataset.index = stream.index;
    row.append(element('h3', 'name', stream.outputName));
    if (stream.savedName !== stream.outputName) {
      row.append(element('p', 'saved-as', `saved as ${stream.savedName}`));
    }
    const facts = element('dl', 'facts');
    facts.append(
      fact('Channels', 'channels', channelText(stream.channelCount)),
      fact('Sample rate', 'rate', `${stream.sampleRate} Hz`),
      fact('Duration', 'duration', stream.error ? '–' : '…'),
    );
    row.append(facts);
    const message = element('p', 'message');
    message.setAttribute('aria-live', 'polite');
    if (stream.error) {
      row.classList.add('refused');
      message.textContent = stream.error;
      row.append(message);
      return row;
    }
    const key = `${container}/${stream.index}`;
    const audio = element('audio');
    audio.controls = true;
    audio.preload = 'none';
    audio.setAttribute('aria-label', `Player of ${stream.savedName}`);
    audio.inert = true; // out of the tab order while the cover stands in for it
    const play = (fraction) =>
      getWav(container, stream.index).then(
        (entry) => {
          if (audio.getAttribute('src') !== entry.url) {
            // Loaded now, for the start below: with preload 'none' Firefox
            // would load nothing until play().
            audio.preload = 'auto';
            audio.src = entry.url;
          }
          cover.hidden = true;
          audio.inert = false;
          const start = () => {
            if (fraction !== null && Number.isFinite(audio.duration)) audio.currentTime = fraction * audio.duration;
            audio.play().catch(() => {});
          };
          if (audio.readyState >= 1) start();
          else audio.addEventListener('loadedmetadata', start, { once: true });
        },
        (error) => showRowError(container, stream.index, error),
      );

    // The overview: drawn once the stream is decoded; a click plays from
    // that point, Enter or Space from where the player is.
    const wave = element('button', 'wave');
    wave.type = 'button';
    wave.setAttribute('aria-label', `Overview of ${stream.savedName}: play from a point`);
    wave.append(element('canvas'));
    wave.addEventListener('click', (event) => {
      const box = wave.getBoundingClientRect();
      play(event.detail === 0 ? null : Math.min(1, Math.max(0, (event.clientX - box.left) / box.width)));
    });

    // Until its stream is decoded the player has nothing to play, and takes no
    // clicks: a clear button over it decodes the stream on first use, then
    // gets out of the way and starts playing.
    const player = element('div', 'player');
    const cover = element('button', 'cover');
    cover.type = 'button';
    cover.setAttribute('aria-label', `Play ${stream.savedName}`);
    cover.addEventListener('click', () => play(null).then(() => audio.focus()));
    player.append(audio, cover);
    const button = element('button', 'download', 'Download');
    button.type = 'button';
    button.dataset.streamIndex = stream.index;
    button.setAttribute('aria-label', `Download ${stream.savedName}`);
    button.addEventListener('click', () => {
      getWav(container, stream.index).then(
        (entry) => save(entry.blob, stream.savedName),
        (error) => showRowError(container, stream.index, error),
      );
    });
    const controls = element('div', 'controls');
    controls.append(player, button);
    const progress = element('progress', 'progress');
    progress.max = 1;
    progress.hidden = true;
    progress.setAttribute('aria-label', `Decoding ${stream.savedName}`);
    row.dataset.key = key;
    row.append(wave, controls, progress, message);
    return row;
  }

  function showFrames({ container, index, frames, error }) {
    const c = containers[container];
    const row = c.rows[index];
    const stream = c.streams[index];
    if (stream.error) return;
    row.querySelector('.duration').textContent = error ? '–' : formatDuration(frames, stream.sampleRate);
    if (error) {
      // Too long for a WAV file: refused as the converter refuses it.
      stream.error = error;
      row.classList.add('refused');
      for (const part of row.querySelectorAll('.wave, .controls, .progress')) part.remove();
      row.querySelector('.message').textContent = error;
      showDownloadAll();
    }
  }

  function drawOverview({ container, index, channels, peaks }) {
    const row = containers[container].rows[index];
    const canvas = row && row.querySelector('.wave canvas');
    if (!canvas) return;
    const columns = peaks.length / channels / 2;
    const height = Math.round((canvas.clientHeight || 48) * (window.devicePixelRatio || 1));
    canvas.width = columns;
    canvas.height = height;
    const g = canvas.getContext('2d');
    g.fillStyle = getComputedStyle(canvas).color;
    const lane = height / channels;
    for (let c = 0; c < channels; ++c) {
      const middle = lane * c + lane / 2;
      for (let x = 0; x < columns; ++x) {
        const low = peaks[(x * channels + c) * 2];
        const high = peaks[(x * channels + c) * 2 + 1];
        if (low > high) continue; // no frame in this column
        const top = middle - (high / 32768) * (lane / 2);
        const bottom = middle - (low / 32768) * (lane / 2);
        g.fillRect(x, top, 1, Math.max(1, bottom - top));
      }
    }
    row.classList.add('drawn');
  }

  function showRowError(container, index, error) {
    if (error.message === 'cancelled') return;
    const row = containers[container].rows[index];
    if (row) row.querySelector('.message').textContent = error.message;
  }

  // The stream's WAV file, decoded by the worker unless it is kept already.
  function getWav(container, index) {
    const key = `${container}/${index}`;
    if (cache.has(key)) {
      const entry = cache.get(key);
      cache.delete(key);
      cache.set(key, entry);
      return Promise.resolve(entry);
    }
    if (loading.has(key)) return loading.get(key).promise;
    const row = containers[container].rows[index];
    const progress = row.querySelector('.progress');
    row.querySelector('.message').textContent = '';
    row.classList.add('busy');
    let result = null;
    const promise = decode(container, [index], {
      onWav: (message) => (result = message),
      onProgress: (fraction) => {
        progress.hidden = false;
        progress.value = fraction;
      },
    })
      .then(() => {
        if (result.error) throw new Error(result.error);
        return keep(key, result);
      })
      .finally(() => {
        loading.delete(key);
        progress.hidden = true;
        row.classList.remove('busy');
      });
    loading.set(key, { promise });
    return promise;
  }

  function keep(key, wav) {
    const entry = { blob: wav.blob, url: URL.createObjectURL(wav.blob), size: wav.size };
    cache.set(key, entry);
    let total = 0;
    for (const kept of cache.values()) total += kept.size;
    for (const other of [...cache.keys()]) {
      if (total <= CACHE_BUDGET_BYTES) break;
      if (other === key) continue;
      total -= cache.get(other).size;
      evict(other);
    }
    return entry;
  }

  function evict(key) {
    const entry = cache.get(key);
    cache.delete(key);
    const row = document.querySelector(`.stream[data-key="${key}"]`);
    const audio = row && row.querySelector('audio');
    if (audio) {
      audio.pause();
      audio.removeAttribute('src');
      audio.load();
      audio.inert = true;
      row.querySelector('.cover').hidden = false;
    }
    URL.revokeObjectURL(entry.url);
  }

  // Rows that come into view get their overview, decoded in the
  // background, when their container is cheap to decode that far.
  const observer = new IntersectionObserver((seen) => {
    for (const { target, isIntersecting } of seen) {
      if (!isIntersecting) continue;
      observer.unobserve(target);
      const [container, index] = target.dataset.key ? target.dataset.key.split('/').map(Number) : [];
      if (container === undefined) continue;
      const streams = containers[container].streams;
      if (streams[index].payloadEnd > IN_VIEW_PAYLOAD_BYTES) continue;
      if (!inView.has(container)) inView.set(container, new Set());
      inView.get(container).add(index);
    }
    clearTimeout(inViewTimer);
    inViewTimer = setTimeout(decodeInView, 250);
  });

  function decodeInView() {
    const pending = inView;
    inView = new Map();
    for (const [container, indexes] of pending) {
      const rows = containers[container].rows;
      const wanted = [...indexes].filter((i) => {
        const key = `${container}/${i}`;
        return !rows[i].classList.contains('drawn') && !cache.has(key) && !loading.has(key) && !rows[i].classList.contains('refused');
      });
      if (wanted.length === 0) continue;
      const promise = decode(container, wanted, {
        background: true,
        onWav: (wav) => {
          const key = `${container}/${wav.index}`;
          if (!wav.error && !cache.has(key)) keep(key, wav);
        },
      }).catch(() => {});
      for (const i of wanted) {
        const key = `${container}/${i}`;
        const after = promise.then(() => {
          loading.delete(key);
          return getWav(container, i);
        });
        loading.set(key, { promise: after });
      }
    }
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

  // Every converted stream of every container in one ZIP file, a folder per
  // container, decoded container by container.
  async function downloadAll() {
    const withStreams = containers.filter(hasConvertible);
    if (withStreams.length === 0) return;
    const progress = $('all-progress');
    downloadAllButton.disabled = true;
    progress.hidden = false;
    progress.value = 0;
    setStatus('Preparing the ZIP file…');
    const payloadOf = (c) => c.streams[c.streams.length - 1].payloadEnd;
    const total = withStreams.reduce((sum, c) => sum + payloadOf(c), 0);
    let before = 0;
    const entries = [];
    try {
      for (const c of withStreams) {
        const size = payloadOf(c);
        await decode(
          c.index,
          c.streams.filter((s) => !s.error).map((s) => s.index),
          {
            crc: true,
            onWav: (wav) => {
              if (wav.error) return;
              const stream = c.streams[wav.index];
              const pathBytes = new Uint8Array([...c.folderBytes, 0x2f, ...stream.savedNameBytes]);
              entries.push({ pathBytes, size: wav.size, crc: wav.crc, data: wav.blob });
            },
            onProgress: (fraction) => (progress.value = (before + fraction * size) / total),
          },
        );
        before += size;
      }
      const zip = new Blob(ZorCore.zipParts(entries), { type: 'application/zip' });
      const name = containers.length === 1 ? `${ZorCore.textOfBytes(containers[0].folderBytes)}.zip` : 'zor2wav.zip';
      save(zip, name);
      setStatus(`Saved ${name}: ${plural(entries.length, 'file')}.`);
    } catch (error) {
      if (error.message !== 'cancelled') setStatus(error.message, true);
    } finally {
      downloadAllButton.disabled = false;
      progress.hidden = true;
    }
  }

  // A dropped folder, seen through the File System Access API (Chromium
  // allows its older entries API no folder of a page opened from disk) or
  // through the entries API elsewhere: its children and a file's File.
  const handleFolders = {
    children: async (folder) => {
      const list = [];
      for await (const child of folder.values()) list.push(child);
      return list;
    },
    isFolder: (node) => node.kind === 'directory',
    file: (node) => node.getFile(),
  };
  const entryFolders = {
    children: async (folder) => {
      const reader = folder.createReader();
      const list = [];
      for (;;) {
        const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
        if (batch.length === 0) return list;
        list.push(...batch);
      }
    },
    isFolder: (node) => node.isDirectory,
    file: (node) => new Promise((resolve, reject) => node.file(resolve, reject)),
  };

  // The files of a folder whose names end in _ZOR.DAT, at any depth, by path.
  async function containerFilesIn(folder, api) {
    const found = [];
    const walk = async (node, path) => {
      for (const child of await api.children(node)) {
        const childPath = `${path}/${child.name}`;
        if (api.isFolder(child)) await walk(child, childPath);
        else if (CONTAINER_NAME.test(child.name)) found.push({ file: await api.file(child), label: childPath });
      }
    };
    await walk(folder, folder.name);
    return found.sort(byLabel);
  }

  async function dropped(transfer) {
    // What the drop holds must be taken while its event lasts.
    const items = [...transfer.items]
      .filter((item) => item.kind === 'file')
      .map((item) => ({
        handle: item.getAsFileSystemHandle ? item.getAsFileSystemHandle().catch(() => null) : null,
        entry: item.webkitGetAsEntry ? item.webkitGetAsEntry() : null,
        file: item.getAsFile(),
      }));
    const chosen = [];
    try {
      for (const item of items) {
        const handle = await item.handle;
        if (handle && handle.kind === 'directory') chosen.push(...(await containerFilesIn(handle, handleFolders)));
        else if (!handle && item.entry && item.entry.isDirectory) {
          chosen.push(...(await containerFilesIn(item.entry, entryFolders)));
        } else if (item.file) chosen.push({ file: item.file, label: item.file.name });
      }
    } catch (error) {
      setStatus(`The folder could not be read: ${error.message}`, true);
      return;
    }
    openFiles(chosen);
  }

  startWorker();
  $('file').addEventListener('change', (event) => {
    const files = [...event.target.files];
    if (files.length > 0) openFiles(files.map((file) => ({ file, label: file.name })));
  });
  $('folder').addEventListener('change', (event) => {
    const files = [...event.target.files].filter((file) => CONTAINER_NAME.test(file.name));
    const chosen = files.map((file) => ({ file, label: file.webkitRelativePath || file.name }));
    openFiles(chosen.sort(byLabel));
  });
  downloadAllButton.addEventListener('click', downloadAll);
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    $('drop').classList.add('over');
  });
  document.addEventListener('dragleave', () => $('drop').classList.remove('over'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    $('drop').classList.remove('over');
    dropped(event.dataTransfer);
  });
})();
