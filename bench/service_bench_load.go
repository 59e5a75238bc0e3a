// Load generator for bench/service_bench.sh: keeps -c connections busy for -d
// and reports requests per second and latency percentiles as one JSON line.
package main

import (
	"bytes"
	"encoding/json"
	"flag"
	"fmt"
	"io"
	"mime/multipart"
	"net/http"
	"os"
	"sort"
	"sync"
	"time"
)

func main() {
	url := flag.String("url", "", "target URL")
	conns := flag.Int("c", 8, "concurrent connections")
	dur := flag.Duration("d", 10*time.Second, "duration")
	upload := flag.Int("upload", 0, "POST a multipart upload of this many bytes instead of GET")
	flag.Parse()

	var body []byte
	var contentType string
	if *upload > 0 {
		var buf bytes.Buffer
		mw := multipart.NewWriter(&buf)
		mw.WriteField("workType", "bench")
		fw, _ := mw.CreateFormFile("uploadFile", "bench.srt")
		line := []byte("1\n00:00:01,000 --> 00:00:02,000\n벤치마크 자막 한 줄입니다\n\n")
		for n := 0; n < *upload; n += len(line) {
			fw.Write(line)
		}
		mw.Close()
		body, contentType = buf.Bytes(), mw.FormDataContentType()
	}

	transport := &http.Transport{MaxIdleConnsPerHost: *conns, DisableCompression: true}
	client := &http.Client{Transport: transport, Timeout: 60 * time.Second}
	deadline := time.Now().Add(*dur)
	var mu sync.Mutex
	var lat []time.Duration
	errors := 0
	var wg sync.WaitGroup
	for i := 0; i < *conns; i++ {
		wg.Add(1)
		go func() {
			defer wg.Done()
			var mine []time.Duration
			bad := 0
			for time.Now().Before(deadline) {
				var req *http.Request
				if body != nil {
					req, _ = http.NewRequest("POST", *url, bytes.NewReader(body))
					req.Header.Set("Content-Type", contentType)
				} else {
					req, _ = http.NewRequest("GET", *url, nil)
				}
				start := time.Now()
				resp, err := client.Do(req)
				if err == nil {
					io.Copy(io.Discard, resp.Body)
					resp.Body.Close()
					if resp.StatusCode != 200 {
						err = fmt.Errorf("status %d", resp.StatusCode)
					}
				}
				if err != nil {
					bad++
					continue
				}
				mine = append(mine, time.Since(start))
			}
			mu.Lock()
			lat = append(lat, mine...)
			errors += bad
			mu.Unlock()
		}()
	}
	wg.Wait()
	sort.Slice(lat, func(a, b int) bool { return lat[a] < lat[b] })
	pct := func(p float64) float64 {
		if len(lat) == 0 {
			return 0
		}
		return float64(lat[int(p*float64(len(lat)-1))].Microseconds()) / 1000
	}
	json.NewEncoder(os.Stdout).Encode(map[string]any{
		"requests": len(lat), "errors": errors,
		"rps": float64(len(lat)) / dur.Seconds(),
		"p50_ms": pct(0.50), "p99_ms": pct(0.99),
	})
}
