// Corvel's panel for phones and tablets, and the pairing form.
//
// The panel shows the state Corvel pushes over its WebSocket (the whole state,
// on every connect and after every change) and sends the operator's presses.
// A command fires as the finger goes down; the grand master's full on and
// full off only after a hold, and nothing at all while the page is locked,
// the console is away, the page's own connection is down or the session is
// view only. The connection heals by itself; a session Corvel no longer
// knows (it was restarted, or forgot this device) goes back to pairing.
'use strict';

(() => {
  const numRecalls = 48;
  const recallsPerBank = 12;
  const numPages = 24;
  const retryDelaysMs = [250, 500, 1000, 2000, 3000];
  const staleAfterHiddenMs = 5000; // a socket that slept this long is opened afresh

  const byId = (id) => document.getElementById(id);

  // What the window shows for a name: characters that act on text rather than
  // show as themselves become U+FFFD, so one name cannot pass for another.
  const hiddenCharacters = /[\u0000-\u001f\u007f-\u009f\u2028\u2029\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;
  const shownName = (name) => String(name || '').replace(hiddenCharacters, '\ufffd');

  // Presses: fire on the way down, once; a click that follows a press is the
  // same press. A click on its own (Return, Space, a screen reader) fires too.
  function onPress(button, fire) {
    let pressedByPointer = false;

    button.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) {
        return;
      }
      pressedByPointer = true;
      button.classList.add('pressed');
      fire();
    });

    const release = () => {
      button.classList.remove('pressed');
      setTimeout(() => { pressedByPointer = false; }, 0);
    };
    button.addEventListener('pointerup', release);
    button.addEventListener('pointercancel', release);
    button.addEventListener('pointerleave', () => button.classList.remove('pressed'));

    button.addEventListener('click', () => {
      if (!pressedByPointer) {
        fire();
      }
      pressedByPointer = false;
    });
  }

  // A hold: acts once the button has been held for its --hold time, filling
  // meanwhile; let go or slid off before that, it does nothing. Held keys
  // (Space, Return) count as a finger.
  function onHold(button, canStart, act) {
    let timer = null;

    const holdMs = () => parseFloat(getComputedStyle(button).getPropertyValue('--hold')) || 500;

    const cancel = () => {
      clearTimeout(timer);
      timer = null;
      button.classList.remove('holding');
    };

    const start = () => {
      if (timer !== null || !canStart()) {
        return;
      }
      button.classList.add('holding');
      timer = setTimeout(() => {
        timer = null;
        button.classList.remove('holding');
        act();
      }, holdMs());
    };

    button.addEventListener('pointerdown', (event) => {
      if (event.button !== 0) {
        return;
      }
      if (button.hasPointerCapture && !button.hasPointerCapture(event.pointerId)) {
        button.setPointerCapture(event.pointerId);
      }
      start();
    });

    button.addEventListener('pointermove', (event) => {
      if (timer === null) {
        return;
      }
      const r = button.getBoundingClientRect();
      if (event.clientX < r.left || event.clientX > r.right || event.clientY < r.top || event.clientY > r.bottom) {
        cancel();
      }
    });

    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
      button.addEventListener(type, cancel);
    }

    button.addEventListener('keydown', (event) => {
      if ((event.key === ' ' || event.key === 'Enter') && !event.repeat) {
        event.preventDefault();
        start();
      }
    });
    button.addEventListener('keyup', (event) => {
      if (event.key === ' ' || event.key === 'Enter') {
        cancel();
      }
    });
    button.addEventListener('blur', cancel);

    // A click alone is no hold.
    button.addEventListener('click', (event) => event.preventDefault());
    button.addEventListener('contextmenu', (event) => event.preventDefault());
  }

  //==============================================================================
  function startPanel() {
    const body = document.body;
    const statusText = byId('status');
    const banner = byId('banner');
    const viewOnlyNote = byId('view-only');
    const pageButton = byId('page');
    const lockButton = byId('lock');
    const picker = byId('picker');

    let socket = null;
    let retries = 0;
    let retryTimer = null;
    let hiddenSince = null;
    let state = null; // the last state, while the socket is open
    let locked = false;
    let bank = 0;
    let sentWatch = null; // what this socket was last told to watch

    const isOnline = () => socket !== null && socket.readyState === WebSocket.OPEN && state !== null;
    const mayCommand = () => isOnline() && state.linkUp && !state.viewOnly;

    function send(message) {
      if (!mayCommand()) {
        return;
      }
      if (locked) {
        lockButton.classList.remove('nudge');
        void lockButton.offsetWidth; // restarts the animation
        lockButton.classList.add('nudge');
        return;
      }
      socket.send(JSON.stringify(message));
    }

    // The recalls, one tile each; a phone shows one bank of twelve.
    const tiles = [];
    const recallGrid = byId('recalls');

    for (let n = 1; n <= numRecalls; ++n) {
      const tile = document.createElement('button');
      tile.type = 'button';
      tile.className = 'tile command unknown';
      tile.dataset.recall = String(n);
      const number = document.createElement('span');
      number.className = 'number';
      number.textContent = String(n);
      number.setAttribute('aria-hidden', 'true');
      const name = document.createElement('span');
      name.className = 'name';
      name.setAttribute('aria-hidden', 'true');
      tile.append(number, name);
      tile.setAttribute('aria-label', 'Recall ' + n);
      onPress(tile, () => send({ cmd: 'recall', n }));
      recallGrid.append(tile);
      tiles.push({ button: tile, name });
    }

    const bankButtons = [];
    const banks = byId('banks');

    for (let b = 0; b < numRecalls / recallsPerBank; ++b) {
      const first = b * recallsPerBank + 1;
      const last = first + recallsPerBank - 1;
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = first + '\u2013' + last;
      button.setAttribute('aria-label', 'Recalls ' + first + ' to ' + last);
      button.addEventListener('click', () => {
        bank = b;
        showLayout();
      });
      banks.append(button);
      bankButtons.push(button);
    }

    for (const button of document.querySelectorAll('[data-cmd]')) {
      onPress(button, () => send({ cmd: button.dataset.cmd }));
    }

    for (const button of document.querySelectorAll('[data-gm]')) {
      const message = { cmd: 'gm', action: button.dataset.gm };

      if (button.classList.contains('hold')) {
        onHold(button, () => mayCommand() && !locked, () => send(message));
      } else {
        onPress(button, () => send(message));
      }
    }

    // The lock: a tap locks at once; only a long hold unlocks, and the
    // release that ends that hold locks nothing again.
    let pressBeganLocked = null;
    const notePress = () => { pressBeganLocked = locked; };
    lockButton.addEventListener('pointerdown', notePress);
    lockButton.addEventListener('keydown', (event) => {
      if (!event.repeat) {
        notePress();
      }
    });
    lockButton.addEventListener('click', () => {
      const began = pressBeganLocked === null ? locked : pressBeganLocked;
      pressBeganLocked = null;
      if (!began && !locked) {
        setLocked(true);
      }
    });
    onHold(lockButton, () => locked, () => setLocked(false));

    function setLocked(on) {
      locked = on;
      body.classList.toggle('locked', on);
      lockButton.setAttribute('aria-pressed', String(on));
      lockButton.textContent = on ? 'Locked' : 'Lock';
      lockButton.setAttribute('aria-label', on ? 'Locked; hold to unlock' : 'Lock');
      showControls();
    }

    // The page picker.
    const pageButtons = [];
    const pages = byId('pages');

    for (let p = 1; p <= numPages; ++p) {
      const button = document.createElement('button');
      button.type = 'button';
      button.textContent = String(p);
      button.setAttribute('aria-label', 'Page ' + p);
      button.addEventListener('click', () => {
        picker.close();
        send({ cmd: 'page', n: p });
      });
      pages.append(button);
      pageButtons.push(button);
    }

    pageButton.addEventListener('click', () => {
      if (!mayCommand()) {
        return;
      }
      if (locked) {
        send({}); // nudges the lock; nothing goes out
        return;
      }
      picker.showModal();
    });
    byId('picker-cancel').addEventListener('click', () => picker.close());

    //------------------------------------------------------------------------------
    function showLayout() {
      const count = parseInt(getComputedStyle(document.documentElement).getPropertyValue('--shown-recalls'), 10);
      const all = count === numRecalls;
      const wanted = [];

      tiles.forEach((tile, i) => {
        const shown = all || Math.floor(i / recallsPerBank) === bank;
        tile.button.hidden = !shown;
        if (shown) {
          wanted.push(i + 1);
        }
      });

      bankButtons.forEach((button, b) => button.setAttribute('aria-pressed', String(b === bank)));

      const watch = JSON.stringify({ cmd: 'watch', recalls: wanted });
      if (socket !== null && socket.readyState === WebSocket.OPEN && watch !== sentWatch) {
        socket.send(watch);
        sentWatch = watch;
      }
    }

    function showControls() {
      const off = !mayCommand();
      for (const button of document.querySelectorAll('.command')) {
        button.disabled = off;
        if (off) {
          button.classList.remove('holding', 'pressed');
        }
        button.setAttribute('aria-disabled', String(off || locked));
      }
      if (off && picker.open) {
        picker.close();
      }
    }

    function showState() {
      const online = isOnline();
      body.classList.toggle('offline', !online);

      if (!online) {
        // The status says it (and is announced); the banner only shows it.
        statusText.textContent = 'Reconnecting...';
        banner.textContent = 'Reconnecting to Corvel...';
        banner.hidden = false;
        banner.setAttribute('aria-hidden', 'true');
        viewOnlyNote.hidden = true;
      } else {
        statusText.textContent = state.status;
        banner.removeAttribute('aria-hidden');
        banner.hidden = state.linkUp;
        banner.textContent = state.linkUp ? '' : 'No console: Corvel is searching for it. The controls are off.';
        viewOnlyNote.hidden = !state.viewOnly;
      }

      body.classList.toggle('view-only', online && state.viewOnly === true);

      const page = online && state.page > 0 ? state.page : 0;
      const pageCount = online && state.pages > 0 ? state.pages : numPages;
      pageButton.textContent = 'Page ' + (page > 0 ? page : '?');
      pageButton.setAttribute('aria-label', 'Page ' + (page > 0 ? page : 'unknown') + ' of ' + pageCount);
      pageButtons.forEach((button, i) => button.setAttribute('aria-current', String(i + 1 === page)));

      const recalls = online && Array.isArray(state.recalls) ? state.recalls : [];

      tiles.forEach((tile, i) => {
        const recall = recalls.find((r) => r && r.n === i + 1) || recalls[i] || {};
        const known = online && recall.known === true;
        const active = known && recall.active === true;
        const name = known ? shownName(recall.name) : '';
        let label = 'Recall ' + (i + 1);
        if (name !== '') {
          label += ', ' + name;
        }
        if (active) {
          label += ', active';
        }
        tile.name.textContent = name;
        tile.button.classList.toggle('active', active);
        tile.button.classList.toggle('unknown', !known);
        tile.button.setAttribute('aria-label', label);
      });

      showControls();
    }

    //------------------------------------------------------------------------------
    function connect() {
      clearTimeout(retryTimer);
      retryTimer = null;

      if (socket !== null) {
        return;
      }

      const ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws');
      socket = ws;

      ws.addEventListener('open', () => {
        retries = 0;
        sentWatch = null;
        showLayout(); // says which recalls this device shows
      });

      ws.addEventListener('message', (event) => {
        let message;
        try {
          message = JSON.parse(event.data);
        } catch (e) {
          return;
        }
        if (message && message.type === 'state') {
          state = message;
          showState();
        }
      });

      ws.addEventListener('close', () => {
        if (socket !== ws) {
          return;
        }
        socket = null;
        state = null;
        showState();
        checkSession();
      });
    }

    // After a lost socket: still paired, try again soon; not paired any more
    // (Corvel restarted, or forgot this device), back to pairing.
    function checkSession() {
      fetch('/session', { cache: 'no-store', credentials: 'same-origin' })
        .then((response) => {
          if (response.status === 401) {
            location.replace('/');
            return;
          }
          retryLater();
        })
        .catch(retryLater);
    }

    function retryLater() {
      if (retryTimer !== null || socket !== null) {
        return;
      }
      const delay = retryDelaysMs[Math.min(retries, retryDelaysMs.length - 1)];
      retries += 1;
      retryTimer = setTimeout(connect, delay);
    }

    // Waking up: a socket that slept may be dead without knowing it yet.
    function reconnectNow() {
      if (socket !== null) {
        const old = socket;
        socket = null;
        state = null;
        old.close();
        showState();
      }
      retries = 0;
      connect();
    }

    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'hidden') {
        hiddenSince = Date.now();
        return;
      }
      const slept = hiddenSince !== null && Date.now() - hiddenSince >= staleAfterHiddenMs;
      hiddenSince = null;
      if (slept || socket === null) {
        reconnectNow();
      }
    });
    window.addEventListener('online', reconnectNow);
    window.addEventListener('pageshow', (event) => {
      if (event.persisted) {
        reconnectNow();
      }
    });

    window.addEventListener('resize', showLayout);
    showLayout();
    showState();
    connect();
  }

  //==============================================================================
  // The pairing form takes digits alone (a pasted "123 456" too).
  function startPairing() {
    const input = byId('code');

    input.addEventListener('input', () => {
      const digits = input.value.replace(/\D/g, '').slice(0, 6);
      if (digits !== input.value) {
        input.value = digits;
      }
    });
  }

  if (document.body.classList.contains('panel')) {
    startPanel();
  } else if (document.body.classList.contains('pairing')) {
    startPairing();
  }
})();
