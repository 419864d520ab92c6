// Asks the reader for its reading at the watch's pace and for the barograph
// every minute; while there is no reading, the last values stay greyed.
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  const intervalMs = Math.max(50, Number(document.body.dataset.intervalMs) || 1000);
  const logging = document.body.dataset.log === '1';
  const weather = $('weather');
  const values = $('values');
  const status = $('status');
  const time = $('time');
  const figure = weather.parentElement;
  let shown = false;  // a reading is on the page

  // The 3-hour change's words as the window's tooltip puts them.
  const changeWords = {
    steady: 'без изменений',
    rising_slowly: 'медленно растёт',
    rising: 'растёт',
    rising_quickly: 'быстро растёт',
    rising_very_rapidly: 'очень быстро растёт',
    falling_slowly: 'медленно падает',
    falling: 'падает',
    falling_quickly: 'быстро падает',
    falling_very_rapidly: 'очень быстро падает',
    now_rising: 'теперь растёт',
    now_falling: 'теперь падает',
  };
  const problems = {
    absent: weather.dataset.disconnected,
    cannot_open: 'Устройство подключено, но его нельзя открыть (подробнее: команда doctor)',
    read_failed: 'Устройство не отвечает: показание не прочитано',
    offline: 'Нет связи с программой',
  };

  // The status is a live region: it changes only when its words do, so a
  // screen reader tells each change once.
  function say(words) {
    if (status.textContent !== words) status.textContent = words;
  }

  // The values are texts with one decimal, as the window shows them.
  const text = (v) => (typeof v === 'number' ? v.toFixed(1) : '—');
  function setText(id, v) {
    $(id).textContent = text(v);
  }

  function showPicture(name, seaLevel) {
    const words = weather.dataset[name] || name;
    const alt = seaLevel ? words + weather.dataset.seaLevelSuffix : words;
    const source = '/weather.ico?name=' + name;
    if (weather.getAttribute('src') !== source) weather.setAttribute('src', source);
    weather.alt = alt;
    $('weather-text').textContent = alt;
  }

  function showChange(r) {
    const row = $('change-row');
    row.hidden = !('tendency_3h_hpa' in r);
    const change = $('change');
    if (typeof r.tendency_3h_hpa !== 'number') {
      change.textContent = change.dataset.unknown;
      return;
    }
    const amount = r.tendency_3h_hpa;
    const sign = amount > 0 ? '+' : amount < 0 ? '−' : '';
    const word = changeWords[r.tendency_3h] || '';
    change.textContent = sign + Math.abs(amount).toFixed(1) + ' гПа' + (word ? ', ' + word : '');
  }

  function showReading(r) {
    setText('pressure-mmhg', r.pressure_mmhg);
    setText('pressure-hpa', r.pressure_hpa);
    setText('altitude', r.altitude_m);
    setText('temperature', r.temperature_c);
    const seaLevel = 'pressure_sea_level_hpa' in r;
    $('sea-level').hidden = !seaLevel;
    if (seaLevel) {
      setText('sea-level-mmhg', r.pressure_sea_level_mmhg);
      setText('sea-level-hpa', r.pressure_sea_level_hpa);
    }
    showChange(r);
    showPicture(r.tendency, seaLevel);
    const when = new Date(r.time);
    time.dateTime = r.time;
    time.textContent = isNaN(when) ? r.time : when.toLocaleString('ru-RU');
    values.classList.remove('stale');
    time.classList.remove('stale');
    figure.classList.remove('stale');
    shown = true;
    status.classList.remove('problem');
    say(weather.dataset.connected);
    document.body.dataset.state = 'read';
  }

  // What was shown stays, greyed, with why it is no longer true.
  function showProblem(problem) {
    values.classList.add('stale');
    time.classList.add('stale');
    figure.classList.add('stale');
    status.classList.add('problem');
    say((problems[problem] || problems.offline) + (shown ? '. Серым — последнее показание.' : '.'));
    document.body.dataset.state = problem;
    if (problem === 'absent') showPicture('disconnected', false);
  }

  async function poll() {
    try {
      const answer = await fetch('/reading.json', { cache: 'no-store' });
      const body = await answer.json();
      if (answer.ok) showReading(body);
      else showProblem(body.event);
    } catch (e) {
      showProblem('offline');
    }
    setTimeout(poll, intervalMs);
  }

  const barograph = $('barograph');
  const note = $('barograph-note');
  if (logging) {
    note.textContent = 'Давление за последние 72 часа из журнала (--log).';
    barograph.alt = 'Барограф: давление за последние 72 часа из журнала';
  } else {
    note.textContent = 'Журнал не ведётся: показаны часы с запуска программы. ' +
      'С --log здесь были бы последние 72 часа.';
    barograph.alt = 'Барограф: давление с запуска программы';
  }
  // A new address each time, so the browser asks again.
  function refreshBarograph() {
    barograph.src = '/barograph.svg?hours=72&t=' + Date.now();
  }
  // Where the picture is wider than the screen, its newest hours show first.
  barograph.addEventListener('load', () => {
    const frame = barograph.parentElement;
    frame.scrollLeft = frame.scrollWidth;
  });
  // The first picture may still be being drawn: asked again soon.
  barograph.addEventListener('error', () => setTimeout(refreshBarograph, 2000));
  setInterval(refreshBarograph, 60000);
  poll();
})();
